/*
 * Starts the whole application on its demo services and checks what the main window shows, once
 * for a start that works and once for one that fails. Both tests point XDG_DATA_HOME at a place of
 * their own before they make the app, then run the event loop until the window exists and its
 * service line reports the outcome. The variable belongs to the whole process, so its old value is
 * read before the first test and put back after the last.
 */
#include "settings/MySQLSettings.h"
#include "settings/OllamaSettings.h"
#include "ui/ContentView.h"
#include "ui/MainWindow.h"
#include "ui/SettingsWindow.h"
#include "ui/TalvessaApp.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace talvessa;

// The window on the demo services, with the demo's data in a folder of the
// test's own.
class DemoWindowTest : public QObject {
    Q_OBJECT

private:
    // A first demo start makes the data folder; on a busy machine that is slow.
    static constexpr int kStartLimitMs = 150000;
    QTemporaryDir m_data;
    QByteArray m_savedDataHome;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_data.isValid());
        m_savedDataHome = qgetenv("XDG_DATA_HOME");
    }

    void cleanupTestCase() { qputenv("XDG_DATA_HOME", m_savedDataHome); }

    void windowOpensAtOnceAndBecomesReady()
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_data.path()));
        TalvessaApp app(TalvessaApp::Services::demo);
        const QCoro::Task<void> starting = app.start();
        // The start goes on while the event loop runs inside qWaitFor, so the window can be
        // inspected before the services are up.
        QVERIFY(QTest::qWaitFor([&] { return app.mainWindow() != nullptr; }));
        MainWindow* window = app.mainWindow();
        QCOMPARE(window->windowTitle(), QStringLiteral("Talvessa (demo)"));
        QCOMPARE(window->serviceLine()->text(), QStringLiteral("Starting demo services..."));
        QVERIFY(!window->contentView()->isEnabled());

        QVERIFY2(QTest::qWaitFor([&] { return window->contentView()->isEnabled(); }, kStartLimitMs),
                 qPrintable(window->serviceLine()->text()));
        static const QRegularExpression ready(QStringLiteral(
            "^Demo: MariaDB \\d+\\.\\d+ on 127\\.0\\.0\\.1:(\\d+), built-in lexical embedder$"));
        const QRegularExpressionMatch match = ready.match(window->serviceLine()->text());
        QVERIFY2(match.hasMatch(), qPrintable(window->serviceLine()->text()));
        QCOMPARE(app.settings().mySQL().port(), match.captured(1).toLongLong());
        QVERIFY(app.settings().mySQL().isConfigured());
        QVERIFY(app.settings().ollama().isConfigured());
        QCOMPARE(app.settings().ollama().selectedModel(),
                 QStringLiteral("talvessa-lexical:latest"));

        window->openSettings();
        const QList<QLineEdit*> fields = window->settingsWindow()->findChildren<QLineEdit*>();
        QVERIFY(!fields.isEmpty());
        // The search covers the fields of both settings pages, and a failure names the field that
        // was left editable.
        for (QLineEdit* field : fields)
            QVERIFY2(!field->isEnabled(), qPrintable(field->objectName()));
        // Nor can the demo's TLS choices change.
        QVERIFY(!window->settingsWindow()->findChild<QWidget*>("requireTlsBox")->isEnabled());
        QVERIFY(!window->settingsWindow()->findChild<QWidget*>("tlsCaBrowseButton")->isEnabled());
    }

    void startFailureIsShown()
    {
        // A data folder below a plain file cannot be made.
        QFile blocker(m_data.filePath(QStringLiteral("not-a-folder")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The data home is now the path of a plain file, so the start has to end in an error.
        qputenv("XDG_DATA_HOME", QFile::encodeName(blocker.fileName()));
        TalvessaApp app(TalvessaApp::Services::demo);
        const QCoro::Task<void> starting = app.start();
        QVERIFY(QTest::qWaitFor([&] { return app.mainWindow() != nullptr; }));
        QLabel* line = app.mainWindow()->serviceLine();
        QVERIFY2(QTest::qWaitFor([&] { return line->text().startsWith(QStringLiteral("Error: ")); },
                                 kStartLimitMs),
                 qPrintable(line->text()));
        // "Error: " is 7 characters long, so a longer text means that a reason follows it.
        QVERIFY(line->text().size() > 7);
        QVERIFY(!app.mainWindow()->contentView()->isEnabled());
        QCOMPARE(app.mainWindow()->windowTitle(), QStringLiteral("Talvessa (demo)"));
    }
};

QTEST_MAIN(DemoWindowTest)
#include "DemoWindowTest.moc"
