/*
 * Opens a real settings window against a local HTTP server that offers two models, and tries to
 * disturb its combo boxes with the wheel and the keyboard. A test usually opens a page, puts a box
 * on a known entry, places the focus, sends the input, and then compares the value held by the
 * settings object, the one in the preference store and the one the box shows. The helpers
 * translate a box's object name into those values, so data rows need to carry just a page index
 * and a name. Settings, server and window are built anew for each data row, in that order, and
 * taken down in reverse once the model list has stopped loading.
 */
#include "UiFixture.h"
#include "support/TestHttpServer.h"
#include "ui/OllamaSettingsView.h"
#include "ui/SettingsView.h"
#include "ui/SettingsWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QWheelEvent>

using namespace talvessa;
using namespace talvessa::test;

// The choices of the settings window change only on purpose: not by a wheel
// turned over them on the way down the page, not by the keys that turn the
// pages, and never to "no model".
class SettingsWindowChoicesTest : public QObject {
    Q_OBJECT

private:
    // Declared and built in the order in which they depend on each other: the window is
    // constructed from the settings, and the Ollama settings point at the server's port. cleanup()
    // releases them the other way round.
    std::unique_ptr<UiSettings> s;
    std::unique_ptr<TestHttpServer> ollama;
    std::unique_ptr<SettingsWindow> window;

    // These are the tab positions. The tests write "the other page" as 1 - pageIndex, which holds
    // only while the two are 0 and 1.
    static constexpr int mySQLPage = 0;
    static constexpr int ollamaPage = 1;

    // Any index other than mySQLPage yields the Ollama page, so a wrong index is not reported
    // here.
    QWidget* page(int index)
    {
        if (index == mySQLPage)
            return window->mySQLPage();
        return window->ollamaPage();
    }

    // The tab widget's own child at `index` is the scroll area, with the page somewhere inside it.
    // A page without one ends the whole run through qFatal(), because there would be no scroll bar
    // to return.
    QScrollBar* pageScrollBar(int index)
    {
        auto* area = qobject_cast<QScrollArea*>(window->tabs()->widget(index));
        if (!area)
            qFatal("page %d is not in a scroll area", index);
        return area->verticalScrollBar();
    }

    // The box's value as the settings object holds it, in the preference
    // store's words.
    QString heldValue(const QByteArray& box) const
    {
        if (box == "vectorDialectBox")
            return vectorDialectName(s->mySQL->vectorDialect());
        if (box == "uploadModeBox")
            return uploadModeName(s->mySQL->uploadMode());
        // Any name that is not one of the two MySQL boxes counts as the model box, here and in
        // keyOf().
        return s->ollama->selectedModel();
    }

    static SettingKey keyOf(const QByteArray& box)
    {
        if (box == "vectorDialectBox")
            return SettingKey::mysqlVectorDialect;
        if (box == "uploadModeBox")
            return SettingKey::uploadMode;
        return SettingKey::ollamaSelectedModel;
    }

    // The optional keeps "never stored" apart from "stored as an empty string": comparing with
    // std::optional<QString>(value) fails if the key is missing.
    std::optional<QString> storedValue(const QByteArray& box) const
    {
        return s->preferences->string(settingkeys::name(keyOf(box)));
    }

    // Shows the window, active, on `index`, with the page ready (the model
    // list loaded).
    bool openOn(int index)
    {
        window->show();
        window->activateWindow();
        // Keys and focus go to the active window, so the tests cannot go on before the window
        // system has activated this one.
        if (!QTest::qWaitForWindowActive(window.get()))
            return false;
        window->tabs()->setCurrentIndex(index);
        // The end of the fetch alone does not prove success, so the Ollama page must also hold the
        // two models the server in init() names. A failed fetch makes this false, and the QVERIFY
        // around the call stops the test.
        return QTest::qWaitFor([this] { return !window->ollamaPage()->isFetchingModels(); })
               && (index != ollamaPage || window->ollamaPage()->availableModels().size() == 2);
    }

    // Chooses the entry at `index` as a click in the list does.
    static void choose(QComboBox* box, int index)
    {
        // QComboBox emits activated() for a user's choice but not for setCurrentIndex(), so the
        // signal is sent by hand. It goes out even when `index` was already the current entry.
        box->setCurrentIndex(index);
        Q_EMIT box->activated(index);
    }

    // The first entry that is a choice: the model list starts with its placeholder.
    static int firstChoice(const QByteArray& box) { return box == "modelBox" ? 1 : 0; }

    // One notch of the wheel with the pointer over `widget`, delivered as the
    // window system's is: to the widget first, then to each parent in turn
    // for as long as they leave it. Up is positive.
    static void turnWheel(QWidget* widget, int notches)
    {
        const QPointF local = QRectF(widget->rect()).center();
        // Qt counts a wheel's angle in eighths of a degree, and a usual notch is 15 degrees, hence
        // 120. turnWheel(box, -1) thus sends a vertical delta of -120, which moves a page down or
        // a box to its next entry.
        QWheelEvent event(local, widget->mapToGlobal(local), QPoint(), QPoint(0, 120 * notches),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // QApplication offers a wheel event to the parents, and lets it give focus by the widget's
        // focus policy, only if the event is marked as coming from the window system. Without the
        // mark the page would never see what the box ignored.
        QSpontaneKeyEvent::setSpontaneous(&event);
        // notify() is called directly because sendEvent() would clear that mark again.
        QApplication::instance()->notify(widget, &event);
    }

    // The table shared by the two wheel tests. Both MySQL boxes are on page 0 and the model box is
    // on page 1.
    static void addBoxes()
    {
        QTest::addColumn<int>("pageIndex");
        QTest::addColumn<QByteArray>("boxName");
        QTest::newRow("Vector Columns") << mySQLPage << QByteArray("vectorDialectBox");
        QTest::newRow("Upload Mode") << mySQLPage << QByteArray("uploadModeBox");
        QTest::newRow("Model") << ollamaPage << QByteArray("modelBox");
    }

private Q_SLOTS:
    void init()
    {
        s = std::make_unique<UiSettings>();
        ollama = std::make_unique<TestHttpServer>();
        QVERIFY(ollama->isListening());
        // The server's answers are set before the window exists, so even its earliest request
        // finds them. /api/tags lists the models and /api/show gives the capabilities of a model,
        // here "embedding" whichever one is asked about.
        ollama->setResponse(
            "GET", "/api/tags",
            Response::json(200,
                           "{\"models\":[{\"name\":\"nomic-embed-text\"},{\"name\":\"bge-m3\"}]}"));
        ollama->setResponse("POST", "/api/show",
                            Response::json(200, "{\"capabilities\":[\"embedding\"]}"));
        // Host and port are in place before the window is built. The port comes from the server,
        // which picks it at run time, so it has to be listening by then.
        s->ollama->setHost(QStringLiteral("127.0.0.1"));
        s->ollama->setPort(ollama->port());
        window = std::make_unique<SettingsWindow>(*s->mySQL, *s->ollama);
    }

    void cleanup()
    {
        // The window is null if init() stopped at its check of the server. Otherwise a request
        // still under way has to end while the server and the settings it uses are alive.
        if (window)
            QTRY_VERIFY(!window->ollamaPage()->isFetchingModels());
        window.reset();
        ollama.reset();
        s.reset();
    }

    void wheelOverAnUnfocusedBoxScrollsThePage_data() { addBoxes(); }

    void wheelOverAnUnfocusedBoxScrollsThePage()
    {
        QFETCH(int, pageIndex);
        QFETCH(QByteArray, boxName);
        // A very large font (as at a high scale) in a small window: every
        // page has to scroll.
        QFont large = QApplication::font();
        // Four times the size, so a 10 point font becomes 40 points. It is set before the window
        // is shown, so the first layout already uses it.
        large.setPointSizeF(large.pointSizeF() * 4);
        window->setFont(large);
        QVERIFY(openOn(pageIndex));
        window->resize(window->minimumSize());
        auto* box = namedChild<QComboBox>(page(pageIndex), boxName.constData());
        QScrollBar* scroll = pageScrollBar(pageIndex);
        // The range stays at 0 while the page fits its viewport, and the new layout may come only
        // after some events. With no range the wheel would have nothing to scroll.
        QTRY_VERIFY(scroll->maximum() > 0);
        // An entry with others on both sides where there are any, so that a
        // turn either way would change it.
        choose(box, std::min(firstChoice(boxName) + 1, box->count() - 1));
        // For the model box the entry just chosen is min(1 + 1, 3 - 1) = 2, the second model, as
        // the list holds the placeholder and two models. An empty value here would make the
        // comparisons at the end worthless.
        const QString before = heldValue(boxName);
        QVERIFY(!before.isEmpty());
        QCOMPARE(storedValue(boxName), std::optional<QString>(before));
        // Both pages have a field of this name, so the focus can rest there in any row and the box
        // is certain not to have it.
        QVERIFY(giveFocus(namedChild(page(pageIndex), "hostField")));
        // From the top, any movement down shows as a value above 0.
        scroll->setValue(0);

        turnWheel(box, -1);
        QVERIFY2(scroll->value() > 0, "the page did not scroll down");
        const int scrolled = scroll->value();
        // The way up is measured against the position reached, not against 0, since the two turns
        // need not cover the same distance.
        turnWheel(box, 1);
        QVERIFY2(scroll->value() < scrolled, "the page did not scroll up");

        // The settings object, the store and the box itself are compared one by one, because a box
        // could move without passing its value on, or the reverse.
        QCOMPARE(heldValue(boxName), before);
        QCOMPARE(storedValue(boxName), std::optional<QString>(before));
        QCOMPARE(box->currentData().toString(), before);
        // Nor did the wheel give it the focus.
        QVERIFY(!box->hasFocus());
    }

    void wheelTurnsTheFocusedBox_data() { addBoxes(); }

    // The counterpart of the test above: with the focus in the box the same turn does change it,
    // and the new value reaches the store.
    void wheelTurnsTheFocusedBox()
    {
        QFETCH(int, pageIndex);
        QFETCH(QByteArray, boxName);
        QVERIFY(openOn(pageIndex));
        auto* box = namedChild<QComboBox>(page(pageIndex), boxName.constData());
        choose(box, firstChoice(boxName));
        QVERIFY(giveFocus(box));

        turnWheel(box, -1);
        // One notch down moves one entry on. The model box goes from entry 1 to entry 2, the other
        // two from 0 to 1.
        const QString next = box->itemData(firstChoice(boxName) + 1).toString();
        QCOMPARE(heldValue(boxName), next);
        QCOMPARE(storedValue(boxName), std::optional<QString>(next));
    }

    void pageKeysTurnThePageNotTheBox_data()
    {
        QTest::addColumn<int>("pageIndex");
        QTest::addColumn<QByteArray>("boxName");
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<bool>("back");
        const std::pair<const char*, QByteArray> boxes[] = {
            {"Vector Columns", "vectorDialectBox"},
            {"Upload Mode", "uploadModeBox"},
            {"Model", "modelBox"},
        };
        // Qt reports Shift+Tab as Key_Backtab, so the backward tab key is written that way. The
        // flag tells which way the key would move a box that took it.
        const std::tuple<const char*, QKeySequence, bool> keys[] = {
            {"Ctrl+PgUp", QKeySequence(Qt::CTRL | Qt::Key_PageUp), true},
            {"Ctrl+PgDown", QKeySequence(Qt::CTRL | Qt::Key_PageDown), false},
            {"Ctrl+Tab", QKeySequence(Qt::CTRL | Qt::Key_Tab), false},
            {"Ctrl+Shift+Tab", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), true},
        };
        // Three boxes times four keys give twelve rows, named like "Model, Ctrl+Tab".
        for (const auto& [boxLabel, box] : boxes) {
            for (const auto& [keyLabel, sequence, back] : keys) {
                QTest::addRow("%s, %s", boxLabel, keyLabel)
                    << (box == "modelBox" ? ollamaPage : mySQLPage) << box << sequence << back;
            }
        }
    }

    void pageKeysTurnThePageNotTheBox()
    {
        QFETCH(int, pageIndex);
        QFETCH(QByteArray, boxName);
        QFETCH(QKeySequence, keys);
        QFETCH(bool, back);
        QVERIFY(openOn(pageIndex));
        auto* box = namedChild<QComboBox>(page(pageIndex), boxName.constData());
        // At the far end from where the key, taken by the box, would move it.
        choose(box, back ? box->count() - 1 : firstChoice(boxName));
        // With `back` the model box now stands on entry 2, otherwise on entry 1. Either way a key
        // that slipped through to it would have room to move it; from the near end it would change
        // nothing and the test would pass wrongly.
        const QString before = heldValue(boxName);
        QVERIFY(giveFocus(box));

        QTest::keySequence(box, keys);
        // The expected page is the same for both directions, so going back from page 0 has to wrap
        // round to page 1, and going forward from page 1 to page 0.
        QCOMPARE(window->tabs()->currentIndex(), 1 - pageIndex);
        QCOMPARE(heldValue(boxName), before);
        QCOMPARE(storedValue(boxName), std::optional<QString>(before));
        QCOMPARE(box->currentData().toString(), before);

        // And back again, from wherever the focus went.
        QWidget* focus = QApplication::focusWidget();
        // The second key goes to whatever holds the focus now. It must exist and belong to this
        // window, or the key would not test the way back.
        QVERIFY(focus);
        QVERIFY(window->isAncestorOf(focus));
        QTest::keySequence(focus, keys);
        QCOMPARE(window->tabs()->currentIndex(), pageIndex);
        QCOMPARE(heldValue(boxName), before);
    }

    void pageKeysWorkFromEveryField_data()
    {
        QTest::addColumn<int>("pageIndex");
        QTest::addColumn<QByteArray>("fieldName");
        QTest::addColumn<QKeySequence>("keys");
        const std::pair<int, QByteArray> fields[] = {
            {mySQLPage, "hostField"},     {mySQLPage, "portField"},  {mySQLPage, "passwordField"},
            {mySQLPage, "requireTlsBox"}, {ollamaPage, "hostField"}, {ollamaPage, "refreshButton"},
        };
        // The last row sends Ctrl+Shift+Tab with Key_Tab instead of Key_Backtab, so both spellings
        // of that key have to work.
        const std::pair<const char*, QKeySequence> keys[] = {
            {"Ctrl+PgUp", QKeySequence(Qt::CTRL | Qt::Key_PageUp)},
            {"Ctrl+PgDown", QKeySequence(Qt::CTRL | Qt::Key_PageDown)},
            {"Ctrl+Tab", QKeySequence(Qt::CTRL | Qt::Key_Tab)},
            {"Ctrl+Shift+Tab", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab)},
            {"Ctrl+Shift+Tab as Tab", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab)},
        };
        for (const auto& [index, field] : fields) {
            for (const auto& [keyLabel, sequence] : keys) {
                // The page is part of the row name because hostField exists on both pages. Six
                // fields times five keys give thirty rows.
                QTest::addRow("%s %s, %s", index == mySQLPage ? "MySQL" : "Ollama",
                              field.constData(), keyLabel)
                    << index << field << sequence;
            }
        }
    }

    void pageKeysWorkFromEveryField()
    {
        QFETCH(int, pageIndex);
        QFETCH(QByteArray, fieldName);
        QFETCH(QKeySequence, keys);
        QVERIFY(openOn(pageIndex));
        QWidget* field = namedChild(page(pageIndex), fieldName.constData());
        QVERIFY(giveFocus(field));
        // Taken before the key is sent, so the end of the test can tell whether the key also
        // edited the field. The MySQL values are read for the Ollama rows too.
        const QString host = s->mySQL->host();
        const QString password = s->mySQL->password();

        QTest::keySequence(field, keys);
        QCOMPARE(window->tabs()->currentIndex(), 1 - pageIndex);
        // The focus went along to the page now shown.
        QVERIFY(window->tabs()->currentWidget()->isAncestorOf(QApplication::focusWidget()));
        QCOMPARE(s->mySQL->host(), host);
        QCOMPARE(s->mySQL->password(), password);
    }

    void modelKeysNeverChooseNoModel_data()
    {
        QTest::addColumn<QKeySequence>("keys");
        // The keys that take a combo box upwards or to its first entry, and a letter that finds an
        // entry by its first character.
        QTest::newRow("Up") << QKeySequence(Qt::Key_Up);
        QTest::newRow("PgUp") << QKeySequence(Qt::Key_PageUp);
        QTest::newRow("Home") << QKeySequence(Qt::Key_Home);
        QTest::newRow("Ctrl+Home") << QKeySequence(Qt::CTRL | Qt::Key_Home);
        QTest::newRow("S, as in Select a model...") << QKeySequence(Qt::Key_S);
    }

    void modelKeysNeverChooseNoModel()
    {
        QFETCH(QKeySequence, keys);
        QVERIFY(openOn(ollamaPage));
        auto* box = namedChild<QComboBox>(window->ollamaPage(), "modelBox");
        // The S row rests on this text: if the placeholder began with another letter, the key
        // would no longer aim at it.
        QCOMPARE(box->itemText(0), QStringLiteral("Select a model..."));
        // Entry 1 is the one right below the placeholder, so a single step up is enough to reach
        // it.
        choose(box, 1);
        const QString model = box->itemData(1).toString();
        QVERIFY(!model.isEmpty());
        QVERIFY(giveFocus(box));

        QTest::keySequence(box, keys);
        QCOMPARE(s->ollama->selectedModel(), model);
        QCOMPARE(storedValue("modelBox"), std::optional<QString>(model));
        QCOMPARE(box->currentIndex(), 1);
        // Nor does the wheel of the focused box.
        turnWheel(box, 1);
        QCOMPARE(s->ollama->selectedModel(), model);
        QCOMPARE(box->currentIndex(), 1);
    }

    void placeholderCannotBeChosenFromTheList()
    {
        QVERIFY(openOn(ollamaPage));
        auto* box = namedChild<QComboBox>(window->ollamaPage(), "modelBox");
        // The last model, so that the box has to come back to entry 2 and not merely to the first
        // one that is allowed.
        choose(box, 2);
        const QString model = box->itemData(2).toString();
        // The list offers it greyed out; an activation that came anyway
        // leaves the model as it was.
        QVERIFY(!(box->model()->flags(box->model()->index(0, 0)) & Qt::ItemIsEnabled));
        choose(box, 0);
        // The disabled flag stops a user but not setCurrentIndex(), so choose() could put the box
        // on entry 0. Finding it on 2 afterwards means the window put it back.
        QCOMPARE(s->ollama->selectedModel(), model);
        QCOMPARE(storedValue("modelBox"), std::optional<QString>(model));
        QCOMPARE(box->currentIndex(), 2);
    }

    void keysStillChooseAModel()
    {
        QVERIFY(openOn(ollamaPage));
        auto* box = namedChild<QComboBox>(window->ollamaPage(), "modelBox");
        // With nothing chosen yet the box stands on the placeholder at 0. Down then leads to entry
        // 1 and End to entry 2, and both are chosen without opening the list.
        QCOMPARE(s->ollama->selectedModel(), QString());
        QCOMPARE(box->currentIndex(), 0);
        QVERIFY(giveFocus(box));

        QTest::keyClick(box, Qt::Key_Down);
        const QString first = box->itemData(1).toString();
        QCOMPARE(s->ollama->selectedModel(), first);
        QCOMPARE(storedValue("modelBox"), std::optional<QString>(first));
        QTest::keyClick(box, Qt::Key_End);
        const QString last = box->itemData(2).toString();
        QCOMPARE(s->ollama->selectedModel(), last);
        QCOMPARE(storedValue("modelBox"), std::optional<QString>(last));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its generated moc code has to be included
// below the class.
QTEST_MAIN(SettingsWindowChoicesTest)
#include "SettingsWindowChoicesTest.moc"
