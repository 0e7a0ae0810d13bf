#include "ui/MainWindow.h"

#include "UiFixture.h"
#include "platform/PreferenceStore.h"
#include "ui/ContentView.h"
#include "ui/OllamaSettingsView.h"
#include "ui/SettingsView.h"
#include "ui/SettingsWindow.h"
#include "ui/WelcomeView.h"

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

using namespace talvessa;
using namespace talvessa::test;

// The main window and its one settings window, sharing the settings objects.
class MainWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The window opens as large as it was left.
    void geometryIsRememberedBetweenRuns()
    {
        UiSettings s;
        QTemporaryDir resources;
        PreferenceStore store(resources.filePath(QStringLiteral("prefs.ini")));
        QSize left;
        {
            MainWindow window(*s.mySQL, *s.ollama, ResourceBundle(resources.path()), nullptr,
                              &store);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            window.resize(window.size() + QSize(130, 90));
            QTRY_VERIFY(window.size() != QSize());
            left = window.size();
            window.close();
        }
        QVERIFY(store.contains(QStringLiteral("main_window_geometry")));
        MainWindow again(*s.mySQL, *s.ollama, ResourceBundle(resources.path()), nullptr, &store);
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QCOMPARE(again.size(), left);
    }

    // A folder without any data-set file is refused in a message of its
    // own: the whole text is there, and the window keeps its size.
    void unusableDataFolderIsRefusedInAMessage()
    {
        UiSettings s;
        QTemporaryDir resources;
        QTemporaryDir empty;
        MainWindow window(*s.mySQL, *s.ollama, ResourceBundle(resources.path()));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
        const QSize before = window.size();

        window.openDataFolder(empty.path());
        auto* box = window.findChild<QMessageBox*>("dataFolderRefusal");
        QVERIFY(box);
        QTRY_VERIFY(box->isVisible());
        QVERIFY2(box->text().contains(QStringLiteral("holds none of the data-set files")),
                 qPrintable(box->text()));
        QVERIFY(box->text().contains(QStringLiteral("RAGData.json")));
        QCOMPARE(window.size(), before);
        QVERIFY(!window.findChild<QStatusBar*>());
        box->accept();
    }

    // Help > About names the version, each library with its licence, and
    // where the README and the manual are.
    void aboutNamesVersionLicencesAndDocuments()
    {
        UiSettings s;
        QTemporaryDir resources;
        MainWindow window(*s.mySQL, *s.ollama, ResourceBundle(resources.path()));
        window.show();
        auto* about = window.findChild<QAction*>("aboutAction");
        QVERIFY(about);
        QCOMPARE(about->menuRole(), QAction::AboutRole);
        about->trigger();
        auto* dialog = window.findChild<QDialog*>("aboutDialog");
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        const QString text = dialog->findChild<QLabel*>("aboutText")->text();
        QVERIFY(text.contains(QStringLiteral("Talvessa " TALVESSA_VERSION)));
        for (const char* licence : {"LGPL-3.0", "MIT", "LGPL-2.1-or-later", "GPL-2.0-or-later",
                                    "Unicode-3.0", "BSD-3-Clause", "Apache-2.0"})
            QVERIFY2(text.contains(QLatin1String(licence)), licence);
        QVERIFY(text.contains(QStringLiteral("man talvessa")));
        // In the build tree the README of the sources is found.
        QVERIFY(text.contains(QStringLiteral("README.md")));
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(!dialog->isVisible());
    }

    void settingsWindowOpensOnceAndEditsReachTheMainWindow()
    {
        UiSettings s;
        QTemporaryDir resources;
        MainWindow window(*s.mySQL, *s.ollama, ResourceBundle(resources.path()));
        window.show();
        QCOMPARE(window.windowTitle(), QStringLiteral("Talvessa"));
        QVERIFY(window.minimumWidth() >= 400 && window.minimumHeight() >= 300);
        // Nothing set yet: the welcome, not the upload.
        QVERIFY(window.isWelcoming());
        QVERIFY(window.welcomeView()->isVisible());
        QVERIFY(!window.contentView()->isVisible());
        auto* start = window.findChild<QPushButton*>("startButton");

        auto* action = window.findChild<QAction*>("settingsAction");
        QVERIFY(action);
        // Shown as "Settings...", with a mnemonic.
        QCOMPARE(action->text(), QStringLiteral("&Settings..."));
        // The platform's Preferences key where it has one, and Ctrl+, always.
        for (const QKeySequence& key : QKeySequence::keyBindings(QKeySequence::Preferences))
            QVERIFY(action->shortcuts().contains(key));
        QVERIFY(action->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Comma)));
        action->trigger();
        SettingsWindow* settings = window.settingsWindow();
        QVERIFY(settings);
        QVERIFY(settings->isVisible());
        // A child window of the main window, not one of its own.
        QCOMPARE(settings->parentWidget(), &window);
        QCOMPARE(settings->count(), 2);
        QCOMPARE(settings->tabText(0), QStringLiteral("MySQL"));
        QCOMPARE(settings->tabText(1), QStringLiteral("Ollama"));
        QVERIFY(settings->minimumWidth() >= 450 && settings->minimumHeight() >= 400);
        QCOMPARE(settings->mySQLPage()->findChild<QLineEdit*>("hostField")->text(),
                 QStringLiteral("localhost"));

        settings->close();
        action->trigger();
        QCOMPARE(window.settingsWindow(), settings);
        QVERIFY(settings->isVisible());

        // Completing the settings in the settings window enables the start.
        auto type = [](QWidget* page, const char* field, const QString& text) {
            auto* edit = page->findChild<QLineEdit*>(QString::fromLatin1(field));
            QVERIFY(edit);
            edit->selectAll();
            if (text.isEmpty())
                QTest::keyClick(edit, Qt::Key_Backspace);
            else
                QTest::keyClicks(edit, text);
        };
        type(settings->mySQLPage(), "databaseField", QStringLiteral("demo"));
        type(settings->mySQLPage(), "usernameField", QStringLiteral("ann"));
        QVERIFY(window.isWelcoming());
        s.ollama->setSelectedModel(QStringLiteral("nomic-embed-text"));
        QVERIFY(!window.isWelcoming());
        QVERIFY(!window.welcomeView()->isVisible());
        QVERIFY(window.contentView()->isVisible());
        QCOMPARE(window.findChild<QLabel*>("statusLabel")->text(),
                 QStringLiteral("Ready to upload data"));
        QVERIFY(start->isEnabled());
        QVERIFY(!window.findChild<QLabel*>("configureHint")->isVisible());

        // Incomplete again: the welcome has done its work, the hint says it.
        type(settings->mySQLPage(), "usernameField", QString());
        QVERIFY(!start->isEnabled());
        QVERIFY(window.findChild<QLabel*>("configureHint")->isVisible());
        QVERIFY(!window.welcomeView()->isVisible());
    }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
