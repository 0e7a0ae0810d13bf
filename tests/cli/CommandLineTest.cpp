/*
 * Tests the command line from the outside: each test starts the executable, then judges its exit
 * code, its two output streams, the rows in the database and the requests the embedding server
 * recorded. init() gives each test an empty config folder, a new database and a new server, and
 * cleanup() takes the last two away. Tests that upload call configure() first, which writes the
 * settings file the process will read. Quick commands go through run(), while tests that send
 * signals or watch a running process hold a TestProcess themselves. The keyring outlives a single
 * test, so a test that stores a password removes it again.
 */
#include "database/VectorText.h"
#include "platform/CredentialStore.h"
#include "platform/PreferenceStore.h"
#include "settings/MySQLSettings.h"
#include "settings/OllamaSettings.h"
#include "settings/SettingKeys.h"
#include "support/DataSetLines.h"
#include "support/PdfFixtures.h"
#include "support/TalvessaCommand.h"
#include "support/TaskHelpers.h"
#include "support/TestDatabase.h"
#include "support/TestFolder.h"
#include "support/TestHttpServer.h"
#include "support/TestProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace talvessa;
using namespace talvessa::test;

namespace {

using Outcome = TestProcess::Outcome;

// Long enough for a whole upload on a loaded machine.
constexpr std::chrono::seconds kProcessLimit{60};

// The vector follows from the text alone: its length, then 0.5. "Question 1" has 10 characters and
// gives [10, 0.5], so a test can work out the row it expects without asking the server.
QByteArray embeddingAnswer(const QString& prompt)
{
    const QJsonArray values{double(prompt.size()), 0.5};
    return QJsonDocument(QJsonObject{{QStringLiteral("embedding"), values}})
        .toJson(QJsonDocument::Compact);
}

// api/embed: for every text the vector api/embeddings gives it.
Response batchAnswer(const RecordedRequest& request)
{
    QJsonArray vectors;
    for (const QJsonValue& text : request.jsonBody().value("input").toArray())
        vectors.append(QJsonArray{double(text.toString().size()), 0.5});
    return Response::json(
        200, QJsonDocument(QJsonObject{{"embeddings", vectors}}).toJson(QJsonDocument::Compact));
}

// Empty lines are left out, so the newline that ends the output adds no entry and last() is the
// last line printed.
QStringList lines(const QString& text)
{
    return text.split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

// Runs the built executable as a user would, against the test MariaDB and an
// in-process embedding server. The process gets its own config folder, so
// only the private keyring of the test session is shared.
class CommandLineTest : public QObject {
    Q_OBJECT

private:
    // One folder for the whole class; init() empties it, so no test sees the settings of another.
    QTemporaryDir m_config;
    TestFolder m_resources;
    // Both are made anew by init(), so tables and recorded requests start from nothing in each
    // test. configure() reads the address and port from them and can only be called after that.
    std::unique_ptr<TestDatabase> m_database;
    std::unique_ptr<TestHttpServer> m_ollama;

    // The file the process uses once environment() points XDG_CONFIG_HOME at m_config. Tests open
    // the same path to prepare settings or to see what was stored.
    QString preferencesFile() const
    {
        return m_config.filePath(QStringLiteral("Talvessa/Talvessa.ini"));
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = headlessEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
        return env;
    }

    // Runs a command to its end and returns exit code, output and error output. `input` becomes
    // standard input, which is how passwords are handed over.
    Outcome run(const QStringList& arguments, const QByteArray& input = {})
    {
        return runWith(arguments, input, environment());
    }

    // The embedding server answers while the test waits: TestProcess keeps
    // the event loop running.
    Outcome runWith(const QStringList& arguments, const QByteArray& input,
                    const QProcessEnvironment& env)
    {
        return TestProcess::run(talvessaExecutable(), arguments, env, input, kProcessLimit);
    }

    // Stores complete settings for the test database and embedding server.
    void configure()
    {
        PreferenceStore store(preferencesFile());
        // The JSON dialect keeps vectors as text, which lets tests compare whole rows as strings.
        // The same dialect is set for the process below.
        const MySQLConnectionSettings db = m_database->connectionSettings(VectorDialect::json);
        store.setString(settingkeys::name(SettingKey::mysqlHost), db.host);
        store.setInteger(settingkeys::name(SettingKey::mysqlPort), db.port);
        store.setString(settingkeys::name(SettingKey::mysqlDatabase), db.database);
        store.setString(settingkeys::name(SettingKey::mysqlUsername), db.username);
        store.setString(settingkeys::name(SettingKey::mysqlVectorDialect), QStringLiteral("json"));
        store.setString(settingkeys::name(SettingKey::ollamaHost), QStringLiteral("127.0.0.1"));
        // The port belongs to this test's server, so settings from an earlier test would not reach
        // it. The password is deliberately no part of this file: an upload gets it through
        // standard input, checkTestsBothServers through the credential store.
        store.setInteger(settingkeys::name(SettingKey::ollamaPort), m_ollama->port());
        store.setString(settingkeys::name(SettingKey::ollamaSelectedModel),
                        QStringLiteral("test-embed"));
    }

    QByteArray password() const { return m_database->connectionSettings().password.toUtf8(); }

    // Returns -1 when the query fails, above all when the table does not exist. That tells "never
    // created" from "created but empty", and it never equals a count a test waits for.
    qsizetype rowCount(const QString& table)
    {
        const auto rows = m_database->textRows(QStringLiteral("SELECT COUNT(*) FROM ") + table);
        return rows ? rows->at(0).at(0).toLongLong() : -1;
    }

    // Counts only the requests for single texts. The test text sent before each upload is among
    // them, the batches of fast mode at /api/embed are not.
    qsizetype embeddingRequestCount() const
    {
        qsizetype count = 0;
        for (const RecordedRequest& request : m_ollama->requests())
            count += request.path == "/api/embeddings";
        return count;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(talvessaExecutable()), qPrintable(talvessaExecutable()));
        // The data files are written once and only read by the uploads. Four questions are enough
        // to interrupt at the third and still have one that must not start.
        m_resources.write("QuoraData.json", quoraLines(4));
        writePdf(m_resources.path(), "ana.pdf", {"Ana Sousa, chemist"});
        // The record's "filename" names the PDF written just above; the two belong together.
        m_resources.write(
            "CurriculaData.json",
            "{\"name\":\"Ana\",\"profession\":\"Chemist\",\"email\":\"ana@example.org\","
            "\"summarizedText\":\"S\",\"invitationMail\":\"M\",\"jsonCVData\":\"{}\","
            "\"filename\":\"ana.pdf\"}\n");
        // The chapter of the first record has a leading zero, which strict JSON forbids.
        // uploadsEachDataSet expects both records in the table, so the reader has to accept it.
        m_resources.write("RAGData.json",
                          "{\"chapter\": 01, \"chunk\": 2, \"chunkText\": \"c\", \"language\": 1,"
                          " \"schunk\": 3, \"schunkText\": \"s\"}\n"
                          "{\"chapter\": 1, \"chunk\": 3, \"chunkText\": \"d\", \"language\": 1,"
                          " \"schunk\": 1, \"schunkText\": \"t\"}\n");
    }

    void init()
    {
        // Removing the folder with all it holds also clears what
        // configReportsAnUnusableSettingsFile puts in the way of the settings file. It is made
        // again at once because later steps create files in it.
        QVERIFY(QDir(m_config.path()).removeRecursively());
        QVERIFY(QDir().mkpath(m_config.path()));
        QString problem;
        m_database = TestDatabase::create(problem);
        QVERIFY2(m_database, qPrintable(problem));
        m_ollama = std::make_unique<TestHttpServer>();
        // Only the route for single texts is answered from the start. Tests of fast mode add
        // /api/embed themselves, and a later setHandler or setResponse for this route takes the
        // place of this one.
        m_ollama->setHandler("POST", "/api/embeddings", [](const RecordedRequest& request) {
            return Response::json(200,
                                  embeddingAnswer(request.jsonBody().value("prompt").toString()));
        });
    }

    void cleanup()
    {
        // The server goes first: a handler may use m_database, as the one that locks a table does,
        // and must not be called once the database is gone.
        m_ollama.reset();
        m_database.reset();
    }

    void helpListsEveryCommand()
    {
        const Outcome outcome = run({"--help"});
        QCOMPARE(outcome.exitCode, 0);
        const QStringList helpLines = lines(outcome.out);
        // Each command with its description, on its line or the next.
        const QList<std::pair<QString, QString>> commands{
            {"  upload <Quora|Curricula|RAG> [--resources DIR] [--password-stdin] [--fast]",
             "upload one"},
            {"  search <Quora|Curricula|RAG> \"TEXT\" [-k N]", "show the k rows"},
            {"  verify <Quora|Curricula|RAG> [--sample N]", "check that the table serves search"},
            {"  models ", "embedding models"},
            {"  check ", "test the database connection"},
            {"  config [KEY [VALUE]]", "change one"},
            {"  config mysql_password --stdin", "store the database password"},
            {"  help, --help ", "show this help"},
            {"  --version ", "show the version"}};
        // Looks for the line that starts with the command, then searches it and the two lines
        // after it for the description. value() gives an empty string past the end of the list, so
        // the last command needs no case of its own.
        for (const auto& [command, description] : commands) {
            const auto line = std::find_if(helpLines.begin(), helpLines.end(),
                                           [&](const QString& l) { return l.startsWith(command); });
            QVERIFY2(line != helpLines.end(), qPrintable(command));
            const QString described = *line + u' ' + helpLines.value(line - helpLines.begin() + 1)
                                      + u' ' + helpLines.value(line - helpLines.begin() + 2);
            QVERIFY2(described.contains(description), qPrintable(command));
        }
        // A terminal of the classic width shows every line whole.
        for (const QString& line : helpLines)
            QVERIFY2(line.size() <= 80, qPrintable(line));
        // The version is spelled out here and has to change together with the program's.
        QCOMPARE(run({"--version"}).out.trimmed(), QStringLiteral("Talvessa 0.1.0"));
        // As a word too, as other tools take it.
        QCOMPARE(run({"help"}).out, outcome.out);
    }

    // Each row holds the arguments and a part of the message they must produce. What all refusals
    // share is checked in usageErrors, so a new row gets those checks too.
    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown command") << QStringList{"uplaod"} << "Unknown command 'uplaod'";
        QTest::newRow("no data set") << QStringList{"upload"} << "Name the data set";
        QTest::newRow("data set case")
            << QStringList{"upload", "quora"} << "Unknown data set 'quora'";
        QTest::newRow("unknown option")
            << QStringList{"upload", "RAG", "--faster"} << "Unknown option";
        QTest::newRow("resources not a folder")
            << QStringList{"upload", "RAG", "--resources", "/nonexistent/folder"}
            << "is not a folder";
        QTest::newRow("malformed port")
            << QStringList{"config", "mysql_port", "33o6"} << "'33o6' is not a whole number";
        // The two letters of "hosts" are swapped here; the message must name the closest key, not
        // only refuse the word.
        QTest::newRow("unknown key") << QStringList{"config", "mysql_hots"}
                                     << "Unknown setting 'mysql_hots'. Did you mean 'mysql_host'?";
        QTest::newRow("key=value")
            << QStringList{"config", "mysql_host=db"} << "as two words: talvessa config KEY VALUE";
        QTest::newRow("password=value, never echoed")
            << QStringList{"config", "mysql_password=hunter2"}
            << "read only from standard input: talvessa config mysql_password --stdin";
        // Refused before the demo's services start.
        QTest::newRow("demo upload with an extra argument")
            << QStringList{"--demo", "upload", "RAG", "extra"} << "Unexpected argument 'extra'";
        QTest::newRow("demo search without a text")
            << QStringList{"--demo", "search", "Quora"} << "Give the text to search for";
        QTest::newRow("unknown dialect")
            << QStringList{"config", "mysql_vector_dialect", "pg"} << "not a vector dialect";
        QTest::newRow("unknown upload mode")
            << QStringList{"config", "upload_mode", "turbo"} << "not an upload mode";
        QTest::newRow("ollama host with port and path")
            << QStringList{"config", "ollama_host", "gpu:1234/x?"} << "is not a host name";
        // The first entry is well formed, so the message must blame only the one without a port
        // and not the whole value.
        QTest::newRow("extra server without a port")
            << QStringList{"config", "ollama_extra_servers", "gpu2:11434 gpu3"}
            << "'gpu3' is not a server; write host:port";
        QTest::newRow("password as argument")
            << QStringList{"config", "mysql_password", "hunter2"} << "only from standard input";
        QTest::newRow("models with argument") << QStringList{"models", "x"} << "takes no arguments";
        // Two rows mark the range from both sides: 70000 lies above 65535, and 0 in the next row
        // lies just below 1.
        QTest::newRow("port above the range")
            << QStringList{"config", "mysql_port", "70000"}
            << "'70000' is not a port number; mysql_port takes a whole number from 1 to 65535.";
        QTest::newRow("port 0") << QStringList{"config", "ollama_port", "0"}
                                << "'0' is not a port number";
        QTest::newRow("misspelt command")
            << QStringList{"uplod", "RAG"} << "Unknown command 'uplod'. Did you mean 'upload'?";
        QTest::newRow("misspelt demo command")
            << QStringList{"--demo", "chekc"} << "Did you mean 'check'?";
        // Not for the window either: it would ignore them.
        QTest::newRow("unknown option") << QStringList{"--verbose"} << "Unknown option '--verbose'";
        QTest::newRow("misspelt option")
            << QStringList{"--verison"} << "Unknown option '--verison'. Did you mean '--version'?";
        // Toolkit options come in three shapes here: with the value as the next word, without a
        // value, and with the value after an equals sign. All must be stepped over correctly, or
        // "offscreen" or "-reverse" would be blamed instead of --verbose.
        QTest::newRow("unknown option after the toolkit's")
            << QStringList{"-platform", "offscreen", "-reverse", "--style=Fusion", "--verbose"}
            << "Unknown option '--verbose'";
        QTest::newRow("unknown option with --demo")
            << QStringList{"--demo", "--verbose"} << "Unknown option '--verbose'";
        QTest::newRow("command after an option")
            << QStringList{"-platform", "offscreen", "check"} << "'check' comes first";
        QTest::newRow("toolkit option without its value")
            << QStringList{"-platform"} << "The option '-platform' needs a value";
        // The toolkit would abort; the headless commands are the way here.
        QTest::newRow("no display") << QStringList{} << "No display found";
        QTest::newRow("no display for the demo") << QStringList{"--demo"} << "No display found";
    }

    void usageErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        const Outcome outcome = run(arguments);
        // Exit code 2 stands for a command that was refused as given; one that was accepted and
        // then failed ends with 1, as failedUploadExitsOne shows.
        QCOMPARE(outcome.exitCode, 2);
        QVERIFY2(outcome.err.contains(message), qPrintable(outcome.err));
        // Messages belong on the error stream only, so that a script reading the output never
        // takes one for a result.
        QVERIFY2(outcome.out.isEmpty(), qPrintable(outcome.out));
        // Checked for each row, though only the rows with a password contain the word: an error
        // that quotes its argument must not quote this one.
        QVERIFY(!outcome.err.contains(QStringLiteral("hunter2")));
        QVERIFY2(!outcome.err.contains(QStringLiteral("Starting demo services")),
                 qPrintable(outcome.err));
        // init() left the folder empty, so a settings file here can only come from this run. Only
        // the config rows are held to it.
        QVERIFY2(!QFile::exists(preferencesFile()) || arguments.value(0) != u"config",
                 "a rejected value was stored");
    }

    void noDisplaySaysHowToGoOn()
    {
        // Without arguments the program would open its window. The environment offers no display,
        // so it has to end with a hint at commands that work without one.
        const Outcome outcome = run({});
        QCOMPARE(outcome.exitCode, 2);
        QVERIFY2(outcome.err.contains(QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is set")),
                 qPrintable(outcome.err));
        QVERIFY2(outcome.err.contains(QStringLiteral("talvessa --demo upload RAG")),
                 qPrintable(outcome.err));
        QVERIFY2(outcome.err.contains(QStringLiteral("talvessa --help")), qPrintable(outcome.err));
        // Not the toolkit's abort.
        QVERIFY2(!outcome.err.contains(QStringLiteral("qt.qpa")), qPrintable(outcome.err));
    }

    void windowOpensOnAPlatformWithoutDisplay_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("platform");
        // Only this row names the platform through the environment; the others do it through
        // arguments and leave the second column empty.
        QTest::newRow("QT_QPA_PLATFORM") << QStringList{} << "offscreen";
        QTest::newRow("-platform") << QStringList{"-platform", "offscreen"} << "";
        QTest::newRow("--platform and -reverse")
            << QStringList{"--platform", "offscreen", "-reverse"} << "";
    }

    // The check must not refuse what the toolkit can show.
    void windowOpensOnAPlatformWithoutDisplay()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, platform);
        QProcessEnvironment env = environment();
        if (!platform.isEmpty())
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        // run() would wait for the process to end, which a window does not do by itself, so the
        // process is held directly.
        TestProcess window(talvessaExecutable(), env);
        QVERIFY2(window.start(arguments), qPrintable(window.errorString()));
        // A refusal comes at once; the window keeps running until closed.
        const bool ended = window.process().waitForFinished(3000);
        // Read before the kill, so that a refusal's text can be shown when the test fails.
        const QString err = QString::fromUtf8(window.process().readAllStandardError());
        if (!ended) {
            // Reached when all is well. The second wait lets the killed process finish before its
            // object is destroyed.
            window.process().kill();
            window.process().waitForFinished();
        }
        // Success means the process was still alive after 3 seconds, so each passing row takes
        // that long.
        QVERIFY2(!ended, qPrintable(err));
    }

    void configRoundTrips()
    {
        Outcome outcome = run({"config"});
        QCOMPARE(outcome.exitCode, 0);
        // The complete list in its printed order: a new setting, or a changed default, must be
        // entered here as well. The last line holds only while the keyring has no password, which
        // is why tests that store one remove it at their end.
        QCOMPARE(lines(outcome.out),
                 (QStringList{"mysql_host=localhost", "mysql_port=3306",
                              "mysql_database=", "mysql_username=", "mysql_vector_dialect=auto",
                              "mysql_tls=preferred", "mysql_tls_ca=", "upload_mode=exact",
                              "upload_replace=clear", "ollama_host=localhost", "ollama_port=11434",
                              "ollama_selected_model=", "ollama_extra_servers=",
                              "mysql_password=(not set)"}));

        // Three kinds of value are tried: free text, a number and a word from a fixed set. Each is
        // read back by a new process, so it must really have reached the file.
        QCOMPARE(run({"config", "mysql_host", "db.example.org"}).exitCode, 0);
        QCOMPARE(run({"config", "ollama_port", "8080"}).exitCode, 0);
        QCOMPARE(run({"config", "mysql_vector_dialect", "mariadb"}).exitCode, 0);
        QCOMPARE(run({"config", "mysql_host"}).out, QStringLiteral("db.example.org\n"));
        QCOMPARE(run({"config", "ollama_port"}).out, QStringLiteral("8080\n"));
        QCOMPARE(run({"config", "mysql_vector_dialect"}).out, QStringLiteral("mariadb\n"));
        // Stored through the settings object, under the designed keys.
        PreferenceStore store(preferencesFile());
        QCOMPARE(store.string(QStringLiteral("mysql_host")), QStringLiteral("db.example.org"));
        QCOMPARE(store.integer(QStringLiteral("ollama_port")), 8080);

        // A stored 0 (the settings window's field left empty) reads back as
        // the default; typed on the command line it is refused.
        PreferenceStore(preferencesFile()).setInteger(QStringLiteral("mysql_port"), 0);
        QCOMPARE(run({"config", "mysql_port"}).out, QStringLiteral("3306\n"));
        QCOMPARE(run({"config", "mysql_port", "0"}).exitCode, 2);
        // The file still holds 0 although 3306 is what the command prints: the default is put in
        // when reading, and the refused command did not write.
        QCOMPARE(PreferenceStore(preferencesFile()).integer(QStringLiteral("mysql_port")), 0);

        QCOMPARE(run({"config", "mysql_port", "x"}).exitCode, 2);
        QCOMPARE(run({"config", "mysql_port"}).out, QStringLiteral("3306\n"));

        // The "*2" after the port must come back as it was typed, together with the blank between
        // the servers.
        QCOMPARE(run({"config", "ollama_extra_servers", "gpu2:11434 gpu3:11434*2"}).exitCode, 0);
        QCOMPARE(run({"config", "ollama_extra_servers"}).out,
                 QStringLiteral("gpu2:11434 gpu3:11434*2\n"));
        // An empty value is a value: with it the command clears the setting, while leaving it out
        // prints the setting. The cleared setting then prints as a bare newline.
        QCOMPARE(run({"config", "ollama_extra_servers", ""}).exitCode, 0);
        QCOMPARE(run({"config", "ollama_extra_servers"}).out, QStringLiteral("\n"));
    }

    // A settings file that cannot be used is named; a change that was not
    // saved fails; an unreadable file is never written over with defaults.
    void configReportsAnUnusableSettingsFile_data()
    {
        QTest::addColumn<QString>("inTheWay");    // "file" or "folder" where it is made
        QTest::addColumn<QString>("writeError");  // what a change says
        QTest::addColumn<QString>("readWarning"); // what every command says, if anything
        QTest::newRow("a folder in the file's place")
            << "folder"
            << "Talvessa.ini is a folder. Nothing was changed in it."
            << "Talvessa.ini is a folder. The default settings are used.";
        // The last column is empty because only the change complains in this case; reading finds
        // no settings file, uses the defaults and stays silent.
        QTest::newRow("a file in the folder's place") << "file"
                                                      << "could not be saved to " << QString();
    }

    void configReportsAnUnusableSettingsFile()
    {
        QFETCH(QString, inTheWay);
        QFETCH(QString, writeError);
        QFETCH(QString, readWarning);
        if (inTheWay == u"folder") {
            // Makes a folder with the settings file's own name, parents included, so the path
            // exists but can't be opened as a file.
            QVERIFY(QDir().mkpath(preferencesFile()));
        } else {
            // Puts a plain file where the folder around the settings file should be, so that this
            // folder can't be created.
            QFile blocker(QFileInfo(preferencesFile()).absolutePath());
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }

        const Outcome changed = run({"config", "mysql_host", "db.example.org"});
        // The value itself is fine and only saving it failed, hence 1 and not the 2 of a refused
        // value.
        QCOMPARE(changed.exitCode, 1);
        QVERIFY2(changed.err.contains(writeError), qPrintable(changed.err));
        QVERIFY(changed.err.contains(QDir::toNativeSeparators(preferencesFile()))
                || changed.err.contains(QStringLiteral("Talvessa.ini")));

        // Reading must go on with the defaults. The answer is "localhost" and not the name given
        // above, which also shows that the change left no trace.
        const Outcome read = run({"config", "mysql_host"});
        QCOMPARE(read.exitCode, 0);
        QCOMPARE(read.out, QStringLiteral("localhost\n"));
        if (readWarning.isEmpty())
            QVERIFY2(read.err.isEmpty(), qPrintable(read.err));
        else
            QVERIFY2(read.err.startsWith(QStringLiteral("Warning: "))
                         && read.err.contains(readWarning),
                     qPrintable(read.err));
        // What stood in the way must still be there: the folder was not replaced by a file. In the
        // other case the path is no folder, and both sides are false.
        QCOMPARE(QFileInfo(preferencesFile()).isDir(), inTheWay == u"folder");
    }

    void passwordOnlyThroughStandardInput()
    {
        // Dollar signs, a blank and a character of two UTF-8 bytes would show any expansion,
        // splitting or wrong decoding on the way to the store. The newline added below ends the
        // line and must not become part of the password.
        const QByteArray secret = "pa$$ w0rd \xC3\xA9";
        const Outcome stored = run({"config", "mysql_password", "--stdin"}, secret + "\n");
        QCOMPARE(stored.exitCode, 0);
        QVERIFY(!stored.out.contains(QString::fromUtf8(secret)));
        QVERIFY(!stored.err.contains(QString::fromUtf8(secret)));

        const Outcome listed = run({"config"});
        QVERIFY(lines(listed.out).contains(QStringLiteral("mysql_password=(set)")));
        QVERIFY(!listed.out.contains(QString::fromUtf8(secret)));
        QCOMPARE(run({"config", "mysql_password"}).out, QStringLiteral("(set)\n"));

        // The test reads the store itself, because the command only ever says whether a password
        // is set.
        const CredentialStore::ReadResult item =
            runTask(CredentialStore().read(QStringLiteral("mysql_password")));
        QCOMPARE(item.status, CredentialStore::ReadResult::Status::found);
        QCOMPARE(item.text, QString::fromUtf8(secret));
        // The password must be in the credential store alone, never in the readable settings file.
        QVERIFY(!PreferenceStore(preferencesFile()).contains(QStringLiteral("mysql_password")));
        // The keyring is shared by all tests of the session. Left there, the password would turn
        // the "(not set)" that configRoundTrips expects into "(set)".
        QVERIFY(runTask(CredentialStore().remove(QStringLiteral("mysql_password"))));
    }

    void passwordWithoutACredentialStoreFails()
    {
        QProcessEnvironment env = environment();
        // Names a bus whose socket does not exist: the address is set, but connecting to it fails.
        // The next test covers the other case, with no address at all.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + m_config.filePath(QStringLiteral("no-bus")));
        const Outcome outcome = runWith({"config", "mysql_password", "--stdin"}, "secret\n", env);
        QCOMPARE(outcome.exitCode, 1);
        QVERIFY2(outcome.err.contains(QStringLiteral("credential store is not available")),
                 qPrintable(outcome.err));
        QVERIFY(!outcome.err.contains(QStringLiteral("secret\n")));
    }

    // Without a session bus, asking the store would start a private bus
    // with no Secret Service on it (through the display) and wait in vain.
    void passwordWithoutASessionBusFailsAtOnce()
    {
        QProcessEnvironment env = environment();
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        // This folder holds no "bus" socket, so the usual fallback for a missing address finds
        // nothing either.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_config.path());
        // With a display named, a D-Bus library may try to launch a bus of its own, which is the
        // wait this test guards against.
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":97"));
        QElapsedTimer clock;
        clock.start();
        const Outcome outcome = runWith({"config", "mysql_password", "--stdin"}, "secret\n", env);
        QCOMPARE(outcome.exitCode, 1);
        QVERIFY2(outcome.err.contains(QStringLiteral("there is no D-Bus session bus")),
                 qPrintable(outcome.err));
        // The limit leaves room for a slow process start but not for waiting until a D-Bus call
        // times out.
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    }

    void uploadsEachDataSet_data()
    {
        QTest::addColumn<QString>("dataSet");
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("requests");
        QTest::newRow("Quora") << "Quora"
                               << "quora" << 4 << 4;
        QTest::newRow("Curricula") << "Curricula"
                                   << "curriculums2" << 1 << 1;
        // Each record of this set needs two embeddings, so 2 records make 4 requests; in the other
        // sets it is one for each record.
        QTest::newRow("RAG") << "RAG"
                             << "rag2" << 2 << 4;
    }

    void uploadsEachDataSet()
    {
        QFETCH(QString, dataSet);
        QFETCH(QString, table);
        QFETCH(int, records);
        QFETCH(int, requests);
        configure();

        const Outcome outcome =
            run({"upload", dataSet, "--resources", m_resources.path(), "--password-stdin"},
                password() + "\n");

        // Shows only the end of a long output, where the reason for a failure is to be found.
        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.out.right(2000) + outcome.err));
        QVERIFY2(outcome.err.isEmpty(), qPrintable(outcome.err));
        QStringList statusLines;
        // The uploader's own log goes to the same stream. Without its lines only the status
        // messages remain, and these are compared as a whole.
        for (const QString& line : lines(outcome.out)) {
            if (!line.contains(QStringLiteral("[MySQLUploader]")))
                statusLines.append(line);
        }
        // For 2 records this gives "Uploading 1 of 2...", "Uploading 2 of 2..." and "Successfully
        // uploaded 2 records". A missing, repeated or additional status line fails the test.
        QStringList expected;
        for (int k = 1; k <= records; ++k)
            expected.append(QStringLiteral("Uploading %1 of %2...").arg(k).arg(records));
        expected.append(QStringLiteral("Successfully uploaded %1 records").arg(records));
        QCOMPARE(statusLines, expected);
        // Looks at the unfiltered output: no log line may follow the final message.
        QCOMPARE(lines(outcome.out).last(), expected.last());
        QCOMPARE(rowCount(table), records);
        // The check's test text, then the records'.
        QCOMPARE(embeddingRequestCount(), 1 + requests);
        if (dataSet == u"Quora")
            QVERIFY(outcome.out.contains(
                QString::fromUtf8("\xE2\x9C\x85 [MySQLUploader] Record inserted successfully\n")));
        // --password-stdin stores nothing.
        QVERIFY(!PreferenceStore(preferencesFile()).contains(QStringLiteral("mysql_password")));
        QVERIFY(!outcome.out.contains(QString::fromUtf8(password())));
    }

    void fastModeForOneRunOrByTheSetting()
    {
        configure();
        m_ollama->setHandler("POST", "/api/embed", batchAnswer);
        const QStringList upload{"upload", "Quora", "--resources", m_resources.path(),
                                 "--password-stdin"};

        const Outcome once = run(upload + QStringList{"--fast"}, password() + "\n");

        QCOMPARE(once.exitCode, 0);
        // All four records fit in one batch, so progress goes straight to 4 of 4. The output is
        // compared unfiltered here, so fast mode must print no line for single records.
        QCOMPARE(lines(once.out),
                 (QStringList{"Uploading 4 of 4...", "Successfully uploaded 4 records"}));
        QCOMPARE(rowCount("quora"), 4);
        // The check's test text, the model list (its digest), then one batch.
        QCOMPARE(m_ollama->requests().size(), 3);
        QCOMPARE(m_ollama->requests().at(2).path, QByteArray("/api/embed"));
        // One run only: nothing is stored.
        QVERIFY(!PreferenceStore(preferencesFile()).contains(QStringLiteral("upload_mode")));

        // The second part reaches the same mode through the stored setting, without --fast.
        QCOMPARE(run({"config", "upload_mode", "fast"}).exitCode, 0);
        QCOMPARE(run({"config", "upload_mode"}).out, QStringLiteral("fast\n"));
        QCOMPARE(run(upload, password() + "\n").exitCode, 0);
        // The server keeps counting over both runs: 3 requests each make 6, and index 5 is the
        // second run's batch.
        QCOMPARE(m_ollama->requests().size(), 6);
        QCOMPARE(m_ollama->requests().at(5).path, QByteArray("/api/embed"));
        // One test text for each of the two runs; no record was sent by itself.
        QCOMPARE(embeddingRequestCount(), 2);
    }

    void failedUploadExitsOne()
    {
        configure();
        // Takes the place of the handler from init(), so already the test text before the upload
        // fails.
        m_ollama->setResponse("POST", "/api/embeddings",
                              Response::json(500, "{\"error\":\"model not found\"}"));

        const Outcome outcome = run(
            {"upload", "Quora", "--resources", m_resources.path(), "--password-stdin"}, password());

        QCOMPARE(outcome.exitCode, 1);
        // The message has to name the server, the model and the server's own answer, since the
        // user needs all three to find the cause.
        QCOMPARE(lines(outcome.err).last(),
                 QStringLiteral("Error: The embedding server at 127.0.0.1:%1 could not embed a "
                                "test text with the model \"test-embed\": Ollama error: "
                                "{\"error\":\"model not found\"}")
                     .arg(m_ollama->port()));
        // Refused before the table was made.
        QCOMPARE(rowCount("quora"), -1);
    }

    void incompleteSettingsRefuseTheStart()
    {
        configure();
        // Two settings are emptied so that the message must list both at once instead of one for
        // each attempt.
        PreferenceStore(preferencesFile())
            .setString(settingkeys::name(SettingKey::mysqlDatabase), QString());
        PreferenceStore(preferencesFile())
            .setString(settingkeys::name(SettingKey::ollamaSelectedModel), QString());

        const Outcome outcome = run({"upload", "RAG", "--resources", m_resources.path()});

        // Counts as a refused command, not as a failed upload. No password is given either: the
        // missing settings must be noticed before anything is asked of a server.
        QCOMPARE(outcome.exitCode, 2);
        QVERIFY2(outcome.err.contains(QStringLiteral("mysql_database, ollama_selected_model")),
                 qPrintable(outcome.err));
        QVERIFY(m_ollama->requests().isEmpty());
    }

    void interruptStopsAtTheNextRecord()
    {
        configure();
        // Request 0 is the check's test text.
        m_ollama->setHandler("POST", "/api/embeddings", [](const RecordedRequest& request) {
            // routeIndex counts within this route from 0. With the test text as 0, index 3 is
            // record 3, whose answer is held back so that the interrupt meets a request under way.
            if (request.routeIndex == 3)
                return Response::hold();
            return Response::json(200,
                                  embeddingAnswer(request.jsonBody().value("prompt").toString()));
        });

        TestProcess upload(talvessaExecutable(), environment());
        QVERIFY2(
            upload.start({"upload", "Quora", "--resources", m_resources.path(), "--password-stdin"},
                         password()),
            qPrintable(upload.errorString()));
        // The model list comes after the check.
        QVERIFY(m_ollama->waitForRequests(5, std::chrono::seconds(30)));
        // Sent only after five requests in all: the test text, the model list and records 1 to 3.
        // By then records 1 and 2 are stored, so the counts below are certain.
        upload.sendSignal(SIGINT);
        const Outcome outcome = upload.finish(kProcessLimit);

        // 130 is the usual shell code for an interrupted program: 128 plus 2, the number of
        // SIGINT.
        QCOMPARE(outcome.exitCode, 130);
        QVERIFY2(outcome.err.contains(QStringLiteral("Interrupted")), qPrintable(outcome.err));
        QCOMPARE(lines(outcome.out).last(),
                 QStringLiteral("Stopped: 2 records were uploaded before the interrupt."));
        // The window's resting text means nothing here.
        QVERIFY2(!outcome.out.contains(QStringLiteral("Ready to upload data")),
                 qPrintable(outcome.out));
        // The embedding request of record 3 was abandoned; record 4 never started.
        QCOMPARE(rowCount("quora"), 2);
        QCOMPARE(embeddingRequestCount(), 4);
    }

    // An upload killed outright (nothing of it runs after the signal) is
    // shown as interrupted, and a resume completes the table as one run
    // would have filled it.
    void killedUploadResumes_data()
    {
        QTest::addColumn<bool>("fast");
        QTest::newRow("exact") << false;
        QTest::newRow("fast") << true;
    }

    void killedUploadResumes()
    {
        QFETCH(bool, fast);
        configure();
        TestFolder resources;
        resources.write("QuoraData.json", quoraLines(70));
        m_ollama->setHandler("POST", "/api/embed", batchAnswer);
        QStringList upload{"upload", "Quora", "--resources", resources.path(), "--password-stdin"};
        if (fast)
            upload << "--fast";
        // A first run without any trouble gives the rows the resumed table must equal in the end.
        // It also leaves 70 rows behind, which the next upload has to clear.
        QCOMPARE(run(upload, password() + "\n").exitCode, 0);
        const auto whole = m_database->textRows("SELECT question, vector FROM quora");
        QVERIFY(whole && whole->size() == 70);

        // Question 34 (the second batch of 32 in fast mode) never gets its vector.
        const QString held = QStringLiteral("Question 34");
        // Fast mode stores whole batches: questions 1 to 32 are in, and 33 to 64 wait together
        // because 34 is among them. Exact mode stores one at a time and gets as far as question
        // 33.
        const qint64 storedBefore = fast ? 32 : 33;
        // Both routes are prepared, as each mode sends its records to a different one. The test
        // text still gets its answer here, so the upload can begin.
        m_ollama->setHandler("POST", "/api/embeddings", [held](const RecordedRequest& request) {
            const QString prompt = request.jsonBody().value("prompt").toString();
            return prompt == held ? Response::hold() : Response::json(200, embeddingAnswer(prompt));
        });
        m_ollama->setHandler("POST", "/api/embed", [held](const RecordedRequest& request) {
            // One held text holds up its whole batch, since the batch has a single answer.
            if (request.jsonBody().value("input").toArray().contains(held))
                return Response::hold();
            return batchAnswer(request);
        });
        TestProcess killed(talvessaExecutable(), environment());
        QVERIFY2(killed.start(upload, password()), qPrintable(killed.errorString()));
        // The table starts with the 70 rows of the first run, is cleared and then filled again. It
        // comes to rest at this count because the next answer never arrives, so the kill always
        // hits the same place.
        QVERIFY(QTest::qWaitFor([&] { return rowCount("quora") == storedBefore; }, 30000));
        killed.sendSignal(SIGKILL);
        // SIGKILL can't be caught, so the process has no chance to note the interruption or tidy
        // up; TestProcess reports such an end as -1.
        QCOMPARE(killed.finish(kProcessLimit).exitCode, -1);

        const Outcome status = run({"status", "Quora", "--password-stdin"}, password() + "\n");
        QCOMPARE(status.exitCode, 0);
        // A new process must find out from the database alone how far the upload got: "interrupted
        // at 33 of 70 records" in exact mode, 32 in fast mode.
        QVERIFY2(
            lines(status.out)
                .first()
                .startsWith(
                    QStringLiteral("quora: %1 rows, interrupted at %1 of 70 records, test-embed, ")
                        .arg(storedBefore)),
            qPrintable(status.out));
        QVERIFY2(status.out.contains(QStringLiteral("'talvessa upload Quora --resume' continues")),
                 qPrintable(status.out));

        m_ollama->setHandler("POST", "/api/embeddings", [](const RecordedRequest& request) {
            return Response::json(200,
                                  embeddingAnswer(request.jsonBody().value("prompt").toString()));
        });
        m_ollama->setHandler("POST", "/api/embed", batchAnswer);
        // The same arguments plus --resume, so file, model and mode agree with the killed run.
        const Outcome resumed = run(upload + QStringList{"--resume"}, password() + "\n");
        QCOMPARE(resumed.exitCode, 0);
        QCOMPARE(lines(resumed.out).last(), QStringLiteral("Successfully uploaded 70 records"));
        // Compares every row and its position with the undisturbed run. A question stored twice or
        // skipped where the two runs meet would show here, as would a vector computed differently.
        QCOMPARE(m_database->textRows("SELECT question, vector FROM quora"), whole);

        const Outcome after = run({"status", "Quora", "--password-stdin"}, password() + "\n");
        QVERIFY2(lines(after.out).first().startsWith(
                     QStringLiteral("quora: 70 rows, complete, test-embed, ")),
                 qPrintable(after.out));
    }

    void interruptAbandonsAStatementWaitingForALock_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<bool>("duringAnInsert");
        QTest::addColumn<QStringList>("questions");
        QTest::addColumn<QString>("lastLine");
        const QStringList stored{"Question 1", "Question 2"};
        const QString twoStored =
            QStringLiteral("Stopped: 2 records were uploaded before the interrupt.");
        // Both signals must lead to the same orderly end, with the two records stored before the
        // lock left in the table.
        QTest::newRow("SIGINT during an insert") << SIGINT << true << stored << twoStored;
        QTest::newRow("SIGTERM during an insert") << SIGTERM << true << stored << twoStored;
        // Here the lock is there before the upload touches the table, so its old content has to
        // survive untouched.
        QTest::newRow("SIGINT while the table is created")
            << SIGINT << false << QStringList{"old"}
            << "Stopped: 0 records were uploaded before the interrupt.";
    }

    void interruptAbandonsAStatementWaitingForALock()
    {
        QFETCH(int, signalNumber);
        QFETCH(bool, duringAnInsert);
        QFETCH(QStringList, questions);
        QFETCH(QString, lastLine);
        configure();
        // The table already exists with a row of its own. That row is gone once an upload has
        // prepared the table, which shows how far each case got.
        QVERIFY(m_database->execute("CREATE TABLE quora (question TEXT, vector JSON)"));
        QVERIFY(m_database->execute("INSERT INTO quora VALUES ('old', '[1.0]')"));
        // Set from the handler, which runs in this thread's event loop while the test waits
        // further down; it is checked after that wait.
        bool locked = false;
        if (duringAnInsert) {
            // Another session takes the table before record 3 is stored.
            // Request 0 is the check's test text.
            m_ollama->setHandler("POST", "/api/embeddings", [&](const RecordedRequest& request) {
                // The lock is taken before record 3 gets its vector, so the insert that follows is
                // sure to run into it. Records 1 and 2 are stored by then.
                if (request.routeIndex == 3)
                    locked = m_database->execute("LOCK TABLES quora WRITE");
                return Response::json(
                    200, embeddingAnswer(request.jsonBody().value("prompt").toString()));
            });
        } else {
            locked = m_database->execute("LOCK TABLES quora WRITE");
            QVERIFY(locked);
        }

        TestProcess upload(talvessaExecutable(), environment());
        QVERIFY2(
            upload.start({"upload", "Quora", "--resources", m_resources.path(), "--password-stdin"},
                         password()),
            qPrintable(upload.errorString()));
        // Counts the sessions of this test's database that wait for a table lock, or gives -1 when
        // the query fails. Limiting it to the database's name keeps other users of the server out
        // of the count.
        const auto waiting = [this] {
            const auto rows = m_database->textRows(
                QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                               "WHERE STATE LIKE 'Waiting for table metadata lock' AND DB = '%1'")
                    .arg(m_database->name()));
            return rows ? rows->at(0).at(0).toInt() : -1;
        };
        // The signal must not come before a statement really waits, or the test would only repeat
        // the simpler interrupt between records.
        QVERIFY(QTest::qWaitFor([&] { return waiting() > 0; }, 30000));
        QVERIFY(locked);

        QElapsedTimer clock;
        clock.start();
        upload.sendSignal(signalNumber);
        // The lock is still held during these 2 seconds, so the process can't end because its
        // statement got through: it must abandon it.
        QVERIFY(QTest::qWaitFor([&] { return !upload.isRunning(); }, 2000));
        const qint64 elapsed = clock.elapsed();
        // The statement was stopped on the server, not only left behind.
        QCOMPARE(waiting(), 0);
        const Outcome outcome = upload.finish(kProcessLimit);
        // Released only after the process has ended and the waiting sessions were counted;
        // earlier, the blocked statement could have completed and changed the rows.
        QVERIFY(m_database->execute("UNLOCK TABLES"));

        QVERIFY2(elapsed < 2000, qPrintable(QString::number(elapsed)));
        // The code is 130 for SIGTERM as well, not 128 plus that signal's own number.
        QCOMPARE(outcome.exitCode, 130);
        QCOMPARE(lines(outcome.out).last(), lastLine);
        // The check's text, the model list, and records 1 to 3 during an insert.
        QCOMPARE(m_ollama->requests().size(), duringAnInsert ? 5 : 2);
        // Whole rows only: those of the records stored before the interrupt.
        const auto rows = m_database->textRows("SELECT question, vector FROM quora");
        QVERIFY2(rows, qPrintable(m_database->lastError()));
        QList<QStringList> expected;
        // The old row keeps the text it was inserted with. For the others the vector is worked out
        // as embeddingAnswer does: "Question 2" has 10 characters and gives 10 and 0.5, written by
        // vectorText in the table's form.
        for (const QString& question : questions) {
            const QString vector = question == u"old" ? QStringLiteral("[1.0]")
                                                      : vectorText({float(question.size()), 0.5f});
            expected.append({question, vector});
        }
        QCOMPARE(*rows, expected);
    }

    void checkGivesUpOnASilentServer()
    {
        configure();
        m_ollama->setResponse("GET", "/api/tags", Response::json(200, "{\"models\":[]}"));
        // Accepts connections and never says a word.
        QTcpServer silent;
        // The system completes connections to a listening port even if nobody accepts them. The
        // client therefore connects and then waits for the greeting with which a MySQL server
        // opens the talk.
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        // Replaces the port that configure() stored, so only the database side is silent.
        QCOMPARE(run({"config", "mysql_port", QString::number(silent.serverPort())}).exitCode, 0);

        QElapsedTimer clock;
        clock.start();
        const Outcome outcome = run({"check"});

        QCOMPARE(outcome.exitCode, 1);
        // Results of the check go to the output, failures included, with one line for each server.
        QCOMPARE(lines(outcome.out).value(0),
                 QStringLiteral("MySQL: Failed to connect to MySQL: Could not connect to "
                                "127.0.0.1:%1 - The database server did not answer within "
                                "10 seconds")
                     .arg(silent.serverPort()));
        // The second server is still tested and reported after the first one failed.
        QCOMPARE(lines(outcome.out).value(1), QStringLiteral("Ollama: Connected successfully"));
        // The 10-second limit, with room for a slow machine.
        QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
    }

    void modelsListsEmbeddingModels()
    {
        configure();
        // Three cases: a model that can't embed, one with a size and one without. 274302450 bytes
        // are shown as 274.3 MB, counting a million bytes to the megabyte, and a missing size
        // leaves the brackets out.
        m_ollama->setResponse(
            "GET", "/api/tags",
            Response::json(200, "{\"models\":[{\"name\":\"llama3\",\"size\":4661224676},"
                                "{\"name\":\"nomic-embed-text\",\"size\":274302450},"
                                "{\"name\":\"tiny-embed\"}]}"));
        // The tags list does not say what a model can do, so each one is asked for its
        // capabilities; here the name decides the answer.
        m_ollama->setHandler("POST", "/api/show", [](const RecordedRequest& request) {
            const bool embedding = request.jsonBody().value("name").toString().contains("embed");
            return Response::json(200, embedding ? "{\"capabilities\":[\"embedding\"]}"
                                                 : "{\"capabilities\":[\"completion\"]}");
        });

        const Outcome outcome = run({"models"});

        QCOMPARE(outcome.exitCode, 0);
        QStringList listed = lines(outcome.out);
        listed.sort(); // collected in the order the checks finish
        QCOMPARE(listed, (QStringList{"nomic-embed-text (274.3 MB)", "tiny-embed"}));

        // From now on the list itself fails, which must be an error and not an empty list of
        // models.
        m_ollama->setResponse("GET", "/api/tags", Response::json(500, "{}"));
        const Outcome failed = run({"models"});
        QCOMPARE(failed.exitCode, 1);
        QCOMPARE(failed.err.trimmed(), QStringLiteral("Ollama server error (status: 500)"));
    }

    void checkTestsBothServers()
    {
        configure();
        m_ollama->setResponse("GET", "/api/tags", Response::json(200, "{\"models\":[]}"));
        // check gets no password through standard input here, so it has to find this one in the
        // credential store.
        QCOMPARE(run({"config", "mysql_password", "--stdin"}, password()).exitCode, 0);

        const Outcome good = run({"check"});
        QCOMPARE(good.exitCode, 0);
        QCOMPARE(lines(good.out), (QStringList{"MySQL: Connected successfully; without TLS",
                                               "Ollama: Connected successfully"}));

        // Listening for a moment yields a port that was free; once closed, connecting to it is
        // refused at once instead of running into a time limit.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        QCOMPARE(run({"config", "ollama_port", QString::number(port)}).exitCode, 0);
        const Outcome bad = run({"check"});
        // One failed server is enough for exit code 1, although the line for the database still
        // reports success.
        QCOMPARE(bad.exitCode, 1);
        QCOMPARE(lines(bad.out).at(0),
                 QStringLiteral("MySQL: Connected successfully; without TLS"));
        QCOMPARE(lines(bad.out).at(1),
                 QStringLiteral("Ollama: Could not reach the embedding server at 127.0.0.1:%1: "
                                "Connection refused")
                     .arg(port));
        // models needs the embedding server too and must give the same explanation, but on the
        // error stream, since it has no result to print.
        const Outcome models = run({"models"});
        QCOMPARE(models.exitCode, 1);
        QCOMPARE(models.err.trimmed(),
                 QStringLiteral("Could not reach the embedding server at 127.0.0.1:%1: "
                                "Connection refused")
                     .arg(port));
        QVERIFY(runTask(CredentialStore().remove(QStringLiteral("mysql_password"))));
    }
};

// The class with Q_OBJECT is defined in this source file, so the generated moc code has to be
// included below it; without that the test slots would not be found.
QTEST_MAIN(CommandLineTest)
#include "CommandLineTest.moc"
