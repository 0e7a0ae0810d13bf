/*
 * Checks how OllamaService lists models, tells embedding models from others and tests the
 * connection, by scripting /api/tags and /api/show on a local HTTP server. init() points fresh
 * settings at that server, and service() hands the service a source for the base URL rather than a
 * fixed one, so settings changed later still count. fetchEmbeddingModels() joins both paths: one
 * request for the list, then one check per model, which serveCatalogue() and showAnswer() script
 * by model. The rules for comparing names and reading dates are tested directly, without HTTP.
 */
#include "embedding/OllamaService.h"

#include "embedding/OllamaError.h"
#include "platform/DecodingError.h"
#include "platform/PlatformError.h"
#include "platform/PreferenceStore.h"
#include "settings/OllamaSettings.h"
#include "support/TaskHelpers.h"
#include "support/TestHttpServer.h"

#include <QNetworkReply>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <memory>

using namespace talvessa;
using namespace talvessa::test;
using namespace std::chrono_literals;

namespace talvessa {

// QCOMPARE finds this through argument-dependent lookup, so it has to stay in the namespace of
// OllamaModel. It returns a heap string that Qt Test frees.
char* toString(const OllamaModel& model)
{
    // Absent values print as "-", which keeps a missing size apart from a size of 0 in a failure
    // message.
    return QTest::toString(
        QStringLiteral("%1 (modified %2, size %3)")
            .arg(model.name,
                 model.modifiedAt ? model.modifiedAt->toString(Qt::ISODateWithMs)
                                  : QStringLiteral("-"),
                 model.size ? QString::number(*model.size) : QStringLiteral("-")));
}

} // namespace talvessa

namespace {

// Keeps the order of the list, because several tests check the order as well as the names.
QStringList namesOf(const QList<OllamaModel>& models)
{
    QStringList names;
    for (const OllamaModel& model : models)
        names.append(model.name);
    return names;
}

// {"a","b"} gives {"models":[{"name":"a","size":1000},{"name":"b","size":1000}]}, and no names
// give an empty array. Names go in without JSON escaping, so they must not contain quotes or
// backslashes.
QByteArray tagsBody(const QStringList& names)
{
    QByteArrayList entries;
    for (const QString& name : names)
        entries.append("{\"name\":\"" + name.toUtf8() + "\",\"size\":1000}");
    return "{\"models\":[" + entries.join(',') + "]}";
}

// How /api/show answers for a model in the catalogue tables.
Response showAnswer(const QString& kind)
{
    // Of these kinds just "embed" confirms a model. "plain", "capital" and "404" amount to a no,
    // while "broken" breaks off in mid-JSON and "stall" gives no answer, so those two checks fail
    // with an error.
    if (kind == QLatin1String("embed"))
        return Response::json(200, "{\"capabilities\":[\"embedding\"],\"modelfile\":\"FROM x\"}");
    if (kind == QLatin1String("plain"))
        return Response::json(200, "{\"capabilities\":[\"completion\",\"tools\"]}");
    if (kind == QLatin1String("capital"))
        return Response::json(200, "{\"capabilities\":[\"Embedding\"]}");
    if (kind == QLatin1String("404"))
        return Response::json(404, "{\"error\":\"model not found\"}");
    if (kind == QLatin1String("broken"))
        return Response::json(200, "{\"capabilities\":");
    if (kind == QLatin1String("stall"))
        return Response::hold();
    // Ends the program, so a mistyped kind in a table is noticed at once. It does not return,
    // which is why no Response follows.
    qFatal("unknown answer kind %s", qPrintable(kind));
}

// Builds the expected times in UTC, so the results do not depend on the time zone of the machine.
QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
}

} // namespace

// Tests are independent of each other: store, settings and server are rebuilt for each row, and
// what a test scripts on the server goes away with it.
class OllamaServiceTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // The settings are built on the store, so it is declared before them and released after them.
    std::unique_ptr<PreferenceStore> m_store;
    std::unique_ptr<OllamaSettings> m_settings;
    std::unique_ptr<TestHttpServer> m_server;

    // Gives the service the base URL source and not a URL, so a host changed after this call still
    // takes effect. Returned as a pointer so that a test can destroy the service while a task is
    // running.
    std::unique_ptr<OllamaService> service(std::chrono::milliseconds timeout = 5s) const
    {
        auto service = std::make_unique<OllamaService>(m_settings->baseURLSource());
        service->setRequestTimeout(timeout);
        return service;
    }

    // /api/tags lists `names`; /api/show answers each by the kind at the same position.
    void serveCatalogue(const QStringList& names, const QStringList& kinds)
    {
        // The two lists run in parallel and need the same length, since a name's position picks
        // its kind.
        m_server->setResponse("GET", "/api/tags", Response::json(200, tagsBody(names)));
        // Copies both lists into the handler, which runs after this method has returned. indexOf()
        // finds the first match, so a repeated name would get the kind of its first position.
        m_server->setHandler("POST", "/api/show", [names, kinds](const RecordedRequest& request) {
            const qsizetype at =
                names.indexOf(request.jsonBody().value(QStringLiteral("name")).toString());
            // A name outside the list gets a bare 404, without the JSON error that the "404" kind
            // sends.
            return at < 0 ? Response{404, {}, {}, {}, false} : showAnswer(kinds.at(at));
        });
    }

    // Separates the list request from the checks, which requests().size() would lump together.
    qsizetype requestsTo(const QByteArray& path) const
    {
        qsizetype count = 0;
        for (const RecordedRequest& request : m_server->requests())
            count += request.path == path ? 1 : 0;
        return count;
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.isValid());
        // The old file is removed here, before the store opens it, and not in cleanup(), so a row
        // does not see the settings of the one before.
        QFile::remove(m_dir.filePath(QStringLiteral("prefs.ini")));
        m_store = std::make_unique<PreferenceStore>(m_dir.filePath(QStringLiteral("prefs.ini")));
        m_settings = std::make_unique<OllamaSettings>(*m_store);
        m_server = std::make_unique<TestHttpServer>();
        QVERIFY(m_server->isListening());
        m_settings->setHost(QStringLiteral("127.0.0.1"));
        // No model is selected, because listing and checking models needs just the base URL.
        m_settings->setPort(m_server->port());
    }

    // Reverse order of creation: the settings go before the store they were built on.
    void cleanup()
    {
        m_server.reset();
        m_settings.reset();
        m_store.reset();
    }

    void fetchAllModelsDecodesTheList()
    {
        // The four entries differ in what they leave out. Members such as "details" have no
        // counterpart in the result and must be ignored, and a missing or null size must not make
        // the list fail.
        m_server->setResponse(
            "GET", "/api/tags",
            Response::json(
                200,
                "{\"models\":["
                "{\"name\":\"nomic-embed-text:latest\",\"model\":\"nomic-embed-text:latest\","
                "\"modified_at\":\"2024-05-01T10:22:33.123456789+02:00\",\"size\":274302450,"
                "\"digest\":\"0a10\",\"details\":{\"family\":\"nomic-bert\"}},"
                "{\"name\":\"llama3:8b\",\"modified_at\":\"2024-05-01T10:22:33Z\",\"size\":null},"
                "{\"name\":\"all-minilm\",\"modified_at\":\"2024-05-01T08:22:33.5Z\"},"
                "{\"name\":\"huge\",\"size\":9007199254740993}"
                "]}"));

        const QList<OllamaModel> models = runTask(service()->fetchAllModels());

        // The first time shifts from 10:22:33 at +02:00 to 08:22:33 UTC and its nine digits are
        // cut to 123 ms. The second has no fraction, which the date parser refuses, so the model
        // stays and just its date is absent. The size of "huge" is 2^53 + 1, which would come out
        // as 9007199254740992 if it passed through a double.
        const QList<OllamaModel> expected{
            {QStringLiteral("nomic-embed-text:latest"), utc(2024, 5, 1, 8, 22, 33, 123), 274302450,
             QStringLiteral("0a10")},
            {QStringLiteral("llama3:8b"), std::nullopt, std::nullopt, QString()},
            {QStringLiteral("all-minilm"), utc(2024, 5, 1, 8, 22, 33, 500), std::nullopt,
             QString()},
            {QStringLiteral("huge"), std::nullopt, Q_INT64_C(9007199254740993), QString()},
        };
        QCOMPARE(models, expected);

        QCOMPARE(m_server->requests().size(), 1);
        const RecordedRequest request = m_server->requests().first();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.path, QByteArray("/api/tags"));
        QCOMPARE(request.body, QByteArray());
        // A request without a body must not announce a content type either.
        QVERIFY(!request.hasHeader("Content-Type"));
    }

    void sameModel_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("other");
        QTest::addColumn<bool>("same");
        // A name without a tag stands for the tag "latest", so these are equal, in whichever order
        // they are given.
        QTest::newRow("untagged is latest") << "nomic-embed-text"
                                            << "nomic-embed-text:latest" << true;
        QTest::newRow("either way") << "bge-m3:latest"
                                    << "bge-m3" << true;
        QTest::newRow("another tag") << "bge-m3:567m"
                                     << "bge-m3" << false;
        // The colon here comes before a slash and so belongs to the host. A search for the first
        // colon would take "5000/team/embed" for the tag and miss the match.
        QTest::newRow("registry port is no tag") << "registry.local:5000/team/embed"
                                                 << "registry.local:5000/team/embed:latest" << true;
        QTest::newRow("another model") << "bge-m3"
                                       << "bge-m3-large" << false;
        // Two empty names are equal as strings but must not count as the same model, or "nothing
        // selected" would match an entry without a name.
        QTest::newRow("nothing chosen") << ""
                                        << "" << false;
    }

    void sameModel()
    {
        QFETCH(QString, name);
        QFETCH(QString, other);
        QFETCH(bool, same);
        QCOMPARE(talvessa::isSameModel(name, other), same);
    }

    void parseInternetDateTime_data()
    {
        QTest::addColumn<QString>("text");
        // An invalid QDateTime marks the texts that must be refused, which spares a separate
        // column for success.
        QTest::addColumn<QDateTime>("expected"); // invalid: absent

        // The digits are a decimal fraction, not a count of milliseconds: ".1" is 100 ms.
        QTest::newRow("one digit, Z")
            << "2024-01-31T23:59:59.1Z" << utc(2024, 1, 31, 23, 59, 59, 100);
        QTest::newRow("three digits")
            << "2024-02-29T00:00:00.250Z" << utc(2024, 2, 29, 0, 0, 0, 250);
        // Digits past the third are cut off. Rounding .999999999 would carry into the next second,
        // 10:00:01.
        QTest::newRow("nine digits, positive offset")
            << "2024-06-10T12:00:00.999999999+02:00" << utc(2024, 6, 10, 10, 0, 0, 999);
        // A negative offset is added to reach UTC: 12:00 plus 3:30 is 15:30.
        QTest::newRow("negative offset with minutes")
            << "2024-06-10T12:00:00.5-03:30" << utc(2024, 6, 10, 15, 30, 0, 500);
        // 23:30 plus one hour also moves the day, the month and the year.
        QTest::newRow("offset crossing midnight")
            << "2024-12-31T23:30:00.0-01:00" << utc(2025, 1, 1, 0, 30, 0, 0);
        // From here on the texts are refused. The form is strict: one to nine fractional digits, a
        // capital T and Z, a colon in the offset, a day and hour that exist, and nothing after the
        // zone.
        QTest::newRow("no fractional seconds") << "2024-05-01T10:22:33Z" << QDateTime();
        QTest::newRow("ten digits") << "2024-05-01T10:22:33.1234567890Z" << QDateTime();
        QTest::newRow("no zone") << "2024-05-01T10:22:33.123" << QDateTime();
        QTest::newRow("offset without colon") << "2024-05-01T10:22:33.123+0200" << QDateTime();
        QTest::newRow("blank instead of T") << "2024-05-01 10:22:33.123Z" << QDateTime();
        QTest::newRow("lower-case z") << "2024-05-01T10:22:33.123z" << QDateTime();
        QTest::newRow("no such day") << "2023-02-29T10:22:33.123Z" << QDateTime();
        QTest::newRow("hour 24") << "2024-05-01T24:00:00.000Z" << QDateTime();
        QTest::newRow("offset hour 24") << "2024-05-01T10:00:00.000+24:00" << QDateTime();
        QTest::newRow("trailing text") << "2024-05-01T10:22:33.123Z " << QDateTime();
        QTest::newRow("empty") << "" << QDateTime();
    }

    void parseInternetDateTime()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        // Qualified because the test slot of the same name hides the free function inside the
        // class.
        const std::optional<QDateTime> parsed = talvessa::parseInternetDateTime(text);
        // Checks presence first, so the value is read just where there is one.
        QCOMPARE(parsed.has_value(), expected.isValid());
        if (parsed)
            QCOMPARE(*parsed, expected);
    }

    void fetchAllModelsFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error"); // "decoding": any DecodingError

        QTest::newRow("500") << 500 << QByteArray("{\"error\":\"boom\"}")
                             << "Ollama server error (status: 500)";
        QTest::newRow("404") << 404 << QByteArray() << "Ollama server error (status: 404)";
        // The body is a valid list, so this row shows that a status other than 200 is refused
        // without regard to the body.
        QTest::newRow("201") << 201 << tagsBody({QStringLiteral("a")})
                             << "Ollama server error (status: 201)";
        QTest::newRow("no models member") << 200 << QByteArray("{}") << "decoding";
        QTest::newRow("models null") << 200 << QByteArray("{\"models\":null}") << "decoding";
        QTest::newRow("model without name")
            << 200 << QByteArray("{\"models\":[{\"size\":1}]}") << "decoding";
        // A size may be absent or null, but a value of the wrong kind fails the whole list instead
        // of being dropped or rounded.
        QTest::newRow("fractional size")
            << 200 << QByteArray("{\"models\":[{\"name\":\"a\",\"size\":1.5}]}") << "decoding";
        // A text that is no usable date leaves the date absent; a number in its place is a
        // decoding error.
        QTest::newRow("numeric modified_at")
            << 200 << QByteArray("{\"models\":[{\"name\":\"a\",\"modified_at\":17}]}")
            << "decoding";
        QTest::newRow("model is a string")
            << 200 << QByteArray("{\"models\":[\"a\"]}") << "decoding";
        QTest::newRow("not JSON") << 200 << QByteArray("Ollama is running") << "decoding";
    }

    void fetchAllModelsFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        m_server->setResponse("GET", "/api/tags", Response::json(status, body));

        const std::exception_ptr failure = failureOf(service()->fetchAllModels());
        QVERIFY(failure);
        if (error == QLatin1String("decoding")) {
            QVERIFY2(errorAs<DecodingError>(failure), qPrintable(describeError(failure)));
        } else {
            const std::optional<OllamaError> ollamaError = errorAs<OllamaError>(failure);
            QVERIFY2(ollamaError, qPrintable(describeError(failure)));
            // The error keeps the status as a number beside the text, so callers need not take it
            // out of the message.
            QCOMPARE(ollamaError->statusCode(), status);
            QCOMPARE(ollamaError->errorDescription(), error);
        }
    }

    void withoutBaseURLNothingIsSent()
    {
        // The blanks make the host unusable for a URL. The port still belongs to the test server,
        // so the count at the end starts from a working address.
        m_settings->setHost(QStringLiteral("no such host"));
        const auto catalogue = service();
        const QString expected = QStringLiteral("Invalid Ollama server URL");
        QCOMPARE(describeError(failureOf(catalogue->fetchAllModels())), expected);
        QCOMPARE(describeError(failureOf(catalogue->isEmbeddingModel(QStringLiteral("m")))),
                 expected);
        QCOMPARE(describeError(failureOf(catalogue->fetchEmbeddingModels())), expected);
        QCOMPARE(describeError(failureOf(catalogue->testConnection())), expected);
        QVERIFY(errorAs<OllamaError>(failureOf(catalogue->testConnection())));
        QCOMPARE(m_server->requests().size(), 0);
    }

    // The same service instance succeeds first and fails after the host changes, which it could
    // not do if it had kept the URL from its creation. The count of 1 shows that the second
    // attempt sent nothing.
    void readsTheBaseURLForEveryRequest()
    {
        m_server->setResponse("GET", "/api/tags", Response::json(200, tagsBody({})));
        const auto catalogue = service();
        runTask(catalogue->testConnection());
        m_settings->setHost(QStringLiteral("no such host"));
        QCOMPARE(describeError(failureOf(catalogue->testConnection())),
                 QStringLiteral("Invalid Ollama server URL"));
        QCOMPARE(m_server->requests().size(), 1);
    }

    // The capability has to be exactly "embedding", without other case or padding. A missing or
    // null list means no; a 200 answer that cannot be read is an error, not a no.
    void isEmbeddingModel_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("answer"); // "true", "false" or "decoding"

        QTest::newRow("lists embedding")
            << 200 << QByteArray("{\"capabilities\":[\"completion\",\"embedding\"]}") << "true";
        QTest::newRow("capital E")
            << 200 << QByteArray("{\"capabilities\":[\"Embedding\"]}") << "false";
        QTest::newRow("padded") << 200 << QByteArray("{\"capabilities\":[\"embedding \"]}")
                                << "false";
        QTest::newRow("other capabilities")
            << 200 << QByteArray("{\"capabilities\":[\"completion\"]}") << "false";
        QTest::newRow("empty list") << 200 << QByteArray("{\"capabilities\":[]}") << "false";
        QTest::newRow("null") << 200 << QByteArray("{\"capabilities\":null}") << "false";
        QTest::newRow("absent") << 200 << QByteArray("{\"modelfile\":\"FROM x\"}") << "false";
        QTest::newRow("404") << 404 << QByteArray("{\"error\":\"model 'm' not found\"}") << "false";
        // The body alone would give a yes, so this pins that the status is looked at first. Unlike
        // in fetchAllModels(), a bad status is an answer here and not an error.
        QTest::newRow("500 with embedding body")
            << 500 << QByteArray("{\"capabilities\":[\"embedding\"]}") << "false";
        QTest::newRow("capabilities not a list")
            << 200 << QByteArray("{\"capabilities\":\"embedding\"}") << "decoding";
        // "embedding" stands first in the list, yet the 3 after it still fails the answer: the
        // list is read as a whole before it is searched.
        QTest::newRow("capability not a string")
            << 200 << QByteArray("{\"capabilities\":[\"embedding\",3]}") << "decoding";
        QTest::newRow("not JSON") << 200 << QByteArray("embedding") << "decoding";
    }

    void isEmbeddingModel()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, answer);
        m_server->setResponse("POST", "/api/show", Response::json(status, body));
        const QString name = QStringLiteral("nomic-embed-text:latest");

        if (answer == QLatin1String("decoding")) {
            const std::exception_ptr failure = failureOf(service()->isEmbeddingModel(name));
            QVERIFY2(errorAs<DecodingError>(failure), qPrintable(describeError(failure)));
        } else {
            QCOMPARE(runTask(service()->isEmbeddingModel(name)), answer == QLatin1String("true"));
        }

        QCOMPARE(m_server->requests().size(), 1);
        const RecordedRequest request = m_server->requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QByteArray("/api/show"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        // Comparing the whole object also rules out further members in the request.
        QCOMPARE(request.jsonBody(), QJsonObject({{QStringLiteral("name"), name}}));
    }

    void fetchEmbeddingModels_data()
    {
        QTest::addColumn<QStringList>("models");
        QTest::addColumn<QStringList>("answers"); // how /api/show answers each model
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("no models") << QStringList() << QStringList() << QStringList();
        // With no model confirmed, the full list comes back instead of an empty one, in the order
        // of /api/tags.
        QTest::newRow("404 for every model: all, in server order")
            << QStringList{"zeta", "alpha", "mid"} << QStringList{"404", "404", "404"}
            << QStringList{"zeta", "alpha", "mid"};
        QTest::newRow("one of three lists embedding")
            << QStringList{"llama3", "nomic-embed-text", "Shouty"}
            << QStringList{"plain", "embed", "capital"} << QStringList{"nomic-embed-text"};
        // "slow" runs into the timeout and "broken" into a decoding error. Neither makes the whole
        // call fail as long as another model is confirmed.
        QTest::newRow("stalled and broken checks are dropped")
            << QStringList{"slow", "broken", "minilm", "llama3"}
            << QStringList{"stall", "broken", "embed", "plain"} << QStringList{"minilm"};
        // Checks that end in errors lead to the same fallback as the 404 answers above.
        QTest::newRow("every check fails: all, in server order")
            << QStringList{"slow", "broken"} << QStringList{"stall", "broken"}
            << QStringList{"slow", "broken"};
    }

    void fetchEmbeddingModels()
    {
        QFETCH(QStringList, models);
        QFETCH(QStringList, answers);
        QFETCH(QStringList, expected);
        serveCatalogue(models, answers);

        // The short timeout matters for the "stall" rows, which would otherwise wait the default 5
        // s for a check that gets no answer.
        const QList<OllamaModel> found = runTask(service(300ms)->fetchEmbeddingModels());

        QCOMPARE(namesOf(found), expected);
        // 1000 is the size that tagsBody() writes, so the models returned are the entries of the
        // list with their details and not built anew from names.
        for (const OllamaModel& model : found)
            QCOMPARE(model.size, Q_INT64_C(1000));
        QCOMPARE(requestsTo("/api/tags"), 1);
        // One check per model, with no second attempt for those that failed.
        QCOMPARE(requestsTo("/api/show"), models.size());
    }

    void checksRunTogetherAndAreCollectedAsTheyFinish()
    {
        // All answers would arrive in start order if the checks ran one by one.
        const QStringList models{"slow", "medium", "fast"};
        m_server->setResponse("GET", "/api/tags", Response::json(200, tagsBody(models)));
        m_server->setHandler("POST", "/api/show", [](const RecordedRequest& request) {
            const QString name = request.jsonBody().value(QStringLiteral("name")).toString();
            Response response = showAnswer(QStringLiteral("embed"));
            // The delays run against the order of the list: "fast" finishes at once, "medium"
            // after 450 ms and "slow" after 900 ms. The wide gaps keep that order on a busy
            // machine.
            response.delay = name == QLatin1String("slow")     ? 900ms
                             : name == QLatin1String("medium") ? 450ms
                                                               : 0ms;
            return response;
        });

        const QList<OllamaModel> found = runTask(service()->fetchEmbeddingModels());
        // Confirmed models come in the order in which their checks finish, unlike the fallback,
        // which keeps the server's order. The extra parentheses keep the commas of the list from
        // splitting the macro's arguments.
        QCOMPARE(namesOf(found), (QStringList{"fast", "medium", "slow"}));
    }

    void carriesOnWhenTheServiceIsDropped()
    {
        serveCatalogue({"a", "b"}, {"plain", "embed"});
        // Gives the same answers as serveCatalogue() but 100 ms late, so the checks are still open
        // for a while after the service is gone.
        m_server->setHandler("POST", "/api/show", [](const RecordedRequest& request) {
            Response response =
                showAnswer(request.jsonBody().value(QStringLiteral("name")) == QLatin1String("b")
                               ? QStringLiteral("embed")
                               : QStringLiteral("plain"));
            response.delay = 100ms;
            return response;
        });
        auto catalogue = service();
        QCoro::Task<QList<OllamaModel>> task = catalogue->fetchEmbeddingModels();
        // The event loop has not run since the call, so even the list is still to come. The task
        // has to keep for itself what it needs for the remaining steps.
        catalogue.reset();
        // Moved because a QCoro task cannot be copied.
        QCOMPARE(namesOf(runTask(std::move(task))), QStringList{"b"});
    }

    void testConnection_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error"); // empty: success

        // Success depends on the status alone: text that is not JSON, or no body at all, will do.
        // This is looser than fetchAllModels(), which reports the same text as a decoding error.
        QTest::newRow("200, not JSON") << 200 << QByteArray("Ollama is running") << "";
        QTest::newRow("200, empty") << 200 << QByteArray() << "";
        QTest::newRow("401") << 401 << QByteArray("{\"error\":\"unauthorized\"}")
                             << "Ollama server error (status: 401)";
        QTest::newRow("503") << 503 << QByteArray() << "Ollama server error (status: 503)";
    }

    void testConnection()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        m_server->setResponse("GET", "/api/tags", Response{status, {}, body, {}, false});

        const std::exception_ptr failure = failureOf(service()->testConnection());
        // describeError() gives "Unknown error" for a null pointer, so that text stands for
        // success here. The next check makes sure that the pointer really is null in those rows
        // and set in the others.
        QCOMPARE(describeError(failure), error.isEmpty() ? QStringLiteral("Unknown error") : error);
        QCOMPARE(bool(failure), !error.isEmpty());
        if (failure)
            QCOMPARE(errorAs<OllamaError>(failure)->statusCode(), status);
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(m_server->requests().first().method, QByteArray("GET"));
        QCOMPARE(m_server->requests().first().path, QByteArray("/api/tags"));
    }

    void testConnectionRefusedIsTheTransportError()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        // The port is read while the probe still listens; after close() nobody answers there and
        // the connection is refused.
        m_settings->setPort(probe.serverPort());
        probe.close();

        const std::exception_ptr failure = failureOf(service()->testConnection());
        const std::optional<PlatformError> error = errorAs<PlatformError>(failure);
        QVERIFY2(error, qPrintable(describeError(failure)));
        // A refused connection brings no HTTP status, so it arrives as a PlatformError and not as
        // the OllamaError used for bad statuses.
        QCOMPARE(int(error->kind()), int(PlatformError::Kind::transport));
        QCOMPARE(error->code(), int(QNetworkReply::ConnectionRefusedError));
        QCOMPARE(error->errorDescription(), QStringLiteral("Connection refused"));
    }
};

// Starts a QCoreApplication without GUI, enough for the event loop behind the network calls and
// timers.
QTEST_GUILESS_MAIN(OllamaServiceTest)
#include "OllamaServiceTest.moc"
