/*
 * Runs the upload, search and verify commands as child processes and checks their exit codes,
 * printed text and JSON. Before each test a new database and an embedding server in this process
 * are set up, and their addresses are written to a settings file that the child finds through its
 * environment. The main test is one chain: it uploads four questions, searches them, verifies
 * them, then alters a row behind the program's back and expects verification to fail. Exit code 0
 * stands for success, 1 for a failed operation and 2 for wrong usage.
 */
#include "platform/PreferenceStore.h"
#include "serve/OllamaCompatibleServer.h"
#include "settings/SettingKeys.h"
#include "support/TalvessaCommand.h"
#include "support/TestDatabase.h"
#include "support/TestFolder.h"
#include "support/TestProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace talvessa;
using namespace talvessa::test;

namespace {

using Outcome = TestProcess::Outcome;

constexpr std::chrono::seconds kProcessLimit{60};

// The order matters, since the tests pick questions by index. Numbers 2 and 3 both speak of bread,
// which gives the search for number 2 a predictable runner-up, and only number 0 mentions basil.
const QStringList questions{QStringLiteral("How do I keep basil alive on a windowsill?"),
                            QStringLiteral("What is the fastest way to learn to touch type?"),
                            QStringLiteral("Why does bread go stale faster in the fridge?"),
                            QStringLiteral("How do I learn to bake bread at home?")};

} // namespace

// Upload, search and verify as a user runs them, against the test MariaDB
// and the built-in lexical embedder served from this process.
class SearchCommandTest : public QObject {
    Q_OBJECT

private:
    // Shared by all tests in the class, while the database and the embedding server below are
    // replaced for each one. That is why configure runs again every time.
    QTemporaryDir m_config;
    TestFolder m_resources;
    std::unique_ptr<TestDatabase> m_database;
    std::unique_ptr<OllamaCompatibleServer> m_ollama;

    // Points the child's configuration folder at m_config, so it reads the settings written by
    // configure and not those of the user running the tests.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = headlessEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
        return env;
    }

    // The embedding server answers while the test waits: TestProcess keeps
    // the event loop running.
    Outcome run(const QStringList& arguments)
    {
        // The password travels apart from the settings: configure does not store it, and the
        // commands that need it are given --password-stdin.
        return TestProcess::run(talvessaExecutable(), arguments, environment(),
                                m_database->connectionSettings().password.toUtf8(), kProcessLimit);
    }

    // Needs both m_database and m_ollama, the latter already listening, because it copies their
    // current connection details into the settings file.
    void configure()
    {
        // This path has to match the place where the child looks below XDG_CONFIG_HOME, which
        // environment() sets to the same folder.
        PreferenceStore store(m_config.filePath(QStringLiteral("Talvessa/Talvessa.ini")));
        const MySQLConnectionSettings db = m_database->connectionSettings(VectorDialect::json);
        store.setString(settingkeys::name(SettingKey::mysqlHost), db.host);
        store.setInteger(settingkeys::name(SettingKey::mysqlPort), db.port);
        store.setString(settingkeys::name(SettingKey::mysqlDatabase), db.database);
        store.setString(settingkeys::name(SettingKey::mysqlUsername), db.username);
        store.setString(settingkeys::name(SettingKey::mysqlVectorDialect), QStringLiteral("json"));
        store.setString(settingkeys::name(SettingKey::ollamaHost), QStringLiteral("127.0.0.1"));
        store.setInteger(settingkeys::name(SettingKey::ollamaPort), m_ollama->serverPort());
        store.setString(settingkeys::name(SettingKey::ollamaSelectedModel),
                        QStringLiteral("talvessa-lexical"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(talvessaExecutable()), qPrintable(talvessaExecutable()));
        // The upload source is written once, as one compact JSON object per line, and is only read
        // by the tests afterwards.
        QByteArray lines;
        for (const QString& question : questions)
            lines +=
                QJsonDocument(QJsonObject{{"question", question}}).toJson(QJsonDocument::Compact)
                + '\n';
        m_resources.write("QuoraData.json", lines);
    }

    // Qt Test calls this before every test function and every data row, so no test sees rows
    // uploaded by another.
    void init()
    {
        QString problem;
        m_database = TestDatabase::create(problem);
        QVERIFY2(m_database, qPrintable(problem));
        m_ollama = std::make_unique<OllamaCompatibleServer>();
        // Port 0 lets the system choose a free port. The chosen number is known only after listen
        // succeeds, hence configure comes last.
        QVERIFY2(m_ollama->listen(QHostAddress(QHostAddress::LocalHost), 0),
                 qPrintable(m_ollama->errorString()));
        configure();
    }

    void cleanup()
    {
        m_ollama.reset();
        m_database.reset();
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("no data set") << QStringList{"search"} << "Name the data set to search";
        QTest::newRow("no text") << QStringList{"search", "Quora"} << "Give the text to search for";
        // A word and a zero get the same message, so -k must be a number and at least 1.
        QTest::newRow("k not a number")
            << QStringList{"search", "Quora", "x", "-k", "many"} << "-k needs a number";
        QTest::newRow("k zero") << QStringList{"search", "Quora", "x", "-k", "0"}
                                << "-k needs a number";
        QTest::newRow("two texts") << QStringList{"search", "Quora", "bread", "fridge"}
                                   << "put the text to search for in quotes";
        // A text of one space is present as an argument but counts as empty, so it gets a
        // different message from the row with no text at all.
        QTest::newRow("empty text") << QStringList{"search", "Quora", " ", "--password-stdin"}
                                    << "Type a text to search for.";
        QTest::newRow("verify without data set")
            << QStringList{"verify"} << "Name the data set to verify";
        QTest::newRow("verify sample")
            << QStringList{"verify", "RAG", "--sample", "0"} << "--sample needs a number";
        // The -k option belongs to search; verify rejects it as unknown even though its value is
        // valid.
        QTest::newRow("verify option")
            << QStringList{"verify", "RAG", "-k", "3"} << "Unknown option '-k'";
    }
    void usageErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        const Outcome outcome = run(arguments);
        QCOMPARE(outcome.exitCode, 2);
        QVERIFY2(outcome.err.contains(message), qPrintable(outcome.err));
    }

    void uploadedRowsAreFoundAndVerified()
    {
        // The later steps depend on this upload: it creates the table and fills it with the four
        // questions.
        const Outcome upload =
            run({"upload", "Quora", "--resources", m_resources.path(), "--password-stdin"});
        QVERIFY2(upload.exitCode == 0, qPrintable(upload.out + upload.err));

        const QString map = m_resources.filePath("map.svg");
        // Searching for a stored question word for word must bring that question back first. The
        // two results asked for leave room for just one more.
        const Outcome search = run({"search", "Quora", questions.at(2), "-k", "2", "--json",
                                    "--map", map, "--password-stdin"});
        QVERIFY2(search.exitCode == 0, qPrintable(search.err));
        const QJsonArray results = QJsonDocument::fromJson(search.out.toUtf8()).array();
        QCOMPARE(results.size(), 2);
        const QJsonObject first = results.at(0).toObject();
        QCOMPARE(first.value("rank").toInt(), 1);
        QCOMPARE(first.value("question").toString(), questions.at(2));
        // Equal texts get equal vectors, so their cosine is 1. Four decimals are compared because
        // floating-point rounding may shift the last digits.
        QCOMPARE(QString::number(first.value("similarity").toDouble(), 'f', 4), "1.0000");
        QVERIFY(!first.contains("vector"));
        // The other bread question shares the most words.
        QCOMPARE(results.at(1).toObject().value("question").toString(), questions.at(3));
        QVERIFY(QFile::exists(map));
        QVERIFY2(search.err.contains("Map written to"), qPrintable(search.err));

        const Outcome plain = run({"search", "Quora", "basil", "--password-stdin"});
        QCOMPARE(plain.exitCode, 0);
        QVERIFY2(plain.out.contains("by cosine similarity (-1 to 1, higher is closer)"),
                 qPrintable(plain.out));
        // The leading "0." shows a first hit that is positive but below 1: a single word matches
        // only part of the stored question.
        QVERIFY2(plain.out.contains(" 1. 0.") && plain.out.contains(questions.at(0)),
                 qPrintable(plain.out));

        const Outcome verified =
            run({"verify", "Quora", "--resources", m_resources.path(), "--password-stdin"});
        QVERIFY2(verified.exitCode == 0, qPrintable(verified.out + verified.err));
        QVERIFY2(verified.out.contains("Verified: quora passes all 4 checks."),
                 qPrintable(verified.out));

        // Only the text is changed, so the row keeps the vector made from the old question and the
        // two no longer belong together.
        const QString changed = QStringLiteral("Where do pigeons sleep at night?");
        QVERIFY(m_database->execute(
            QStringLiteral("UPDATE quora SET question = '%1' WHERE question = '%2'")
                .arg(changed, questions.at(1))));
        const Outcome failed = run(
            {"verify", "Quora", "--resources", m_resources.path(), "--json", "--password-stdin"});
        QCOMPARE(failed.exitCode, 1);
        const QJsonObject report = QJsonDocument::fromJson(failed.out.toUtf8()).object();
        QCOMPARE(report.value("passed").toBool(), false);
        // Stays false if the report has no entry named "model", so a check that vanished fails the
        // test just as a wrong result does.
        bool named = false;
        for (const QJsonValue check : report.value("checks").toArray()) {
            if (check.toObject().value("check").toString() == u"model") {
                QCOMPARE(check.toObject().value("passed").toBool(), false);
                const QJsonArray failures = check.toObject().value("failures").toArray();
                // Exactly one failure is expected, as one row was altered, and it has to begin
                // with the new text so that the user can find the row.
                named = failures.size() == 1 && failures.at(0).toString().startsWith(changed);
            }
        }
        QVERIFY2(named, qPrintable(failed.out));
    }

    void aMissingTableIsAFailureThatSaysWhatToDo()
    {
        // The database is new and nothing was uploaded in this test, so the table is missing. The
        // command is well formed, hence exit code 1 and not 2.
        const Outcome outcome = run({"search", "RAG", "salt road", "--password-stdin"});
        QCOMPARE(outcome.exitCode, 1);
        QVERIFY2(outcome.err.contains("The table rag2 does not exist in the database"),
                 qPrintable(outcome.err));
        QVERIFY2(outcome.err.contains("upload the RAG data set first"), qPrintable(outcome.err));
    }
};

QTEST_GUILESS_MAIN(SearchCommandTest)
#include "SearchCommandTest.moc"
