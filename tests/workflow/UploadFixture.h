#pragma once

#include "platform/CredentialStore.h"
#include "platform/PreferenceStore.h"
#include "settings/MySQLSettings.h"
#include "settings/OllamaSettings.h"
#include "support/DataSetLines.h"
#include "support/TaskHelpers.h"
#include "support/TestDatabase.h"
#include "support/TestFolder.h"
#include "support/TestHttpServer.h"
#include "workflow/UploadPreflight.h"
#include "workflow/UploadViewModel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTest>
#include <QUuid>

#include <memory>

namespace talvessa::test {

// The vector the scripted embedding server gives a prompt: its length and
// two fixed values, so rows show which text was embedded.
inline QList<float> vectorFor(const QString& prompt)
{
    return {float(prompt.size()), 0.5f, -0.25f};
}

inline QByteArray embeddingAnswer(const QString& prompt)
{
    QJsonArray values;
    for (float value : vectorFor(prompt))
        values.append(double(value));
    return QJsonDocument(QJsonObject{{QStringLiteral("embedding"), values}})
        .toJson(QJsonDocument::Compact);
}

// api/embed of the scripted server: for every text the vector api/embeddings
// gives it, so that both modes fill the table alike.
inline Response batchEmbeddingAnswer(const RecordedRequest& request)
{
    QJsonArray vectors;
    for (const QJsonValue& text : request.jsonBody().value(QStringLiteral("input")).toArray()) {
        QJsonArray values;
        for (float value : vectorFor(text.toString()))
            values.append(double(value));
        vectors.append(values);
    }
    return Response::json(200, QJsonDocument(QJsonObject{{QStringLiteral("embeddings"), vectors}})
                                   .toJson(QJsonDocument::Compact));
}

// A port on 127.0.0.1 where nothing listens.
inline quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// Everything one upload needs, on real services: a database of its own on the
// test MariaDB (json vector columns), the in-process embedding server, settings
// in temporary stores, and a resource folder the test fills.
struct UploadFixture {
    TestFolder dir;
    std::unique_ptr<TestDatabase> database;
    TestHttpServer ollama;
    std::unique_ptr<PreferenceStore> preferences;
    std::unique_ptr<CredentialStore> credentials;
    std::unique_ptr<MySQLSettings> mySQLSettings;
    std::unique_ptr<OllamaSettings> ollamaSettings;
    std::unique_ptr<UploadViewModel> model;
    QList<UploadState> states;

    // Empty on success, else what is missing.
    QString setUp()
    {
        QString problem;
        database = TestDatabase::create(problem);
        if (!database)
            return problem;
        ollama.setHandler("POST", "/api/embeddings", [](const RecordedRequest& request) {
            const QString prompt = request.jsonBody().value(QStringLiteral("prompt")).toString();
            return Response::json(200, embeddingAnswer(prompt));
        });
        preferences = std::make_unique<PreferenceStore>(dir.filePath(QStringLiteral("prefs.ini")));
        // A service name of its own: nothing of the user's keyring is read.
        credentials = std::make_unique<CredentialStore>(
            QStringLiteral("TalvessaTest-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
        mySQLSettings = std::make_unique<MySQLSettings>(*preferences, *credentials);
        runTask(mySQLSettings->waitUntilLoaded());
        const MySQLConnectionSettings db = database->connectionSettings(VectorDialect::json);
        mySQLSettings->setHost(db.host);
        mySQLSettings->setPort(db.port);
        mySQLSettings->setDatabase(db.database);
        mySQLSettings->setUsername(db.username);
        mySQLSettings->usePasswordForThisRun(db.password);
        mySQLSettings->setVectorDialect(VectorDialect::json);
        ollamaSettings = std::make_unique<OllamaSettings>(*preferences);
        ollamaSettings->setHost(QStringLiteral("127.0.0.1"));
        ollamaSettings->setPort(ollama.port());
        ollamaSettings->setSelectedModel(QStringLiteral("test-embed"));
        createModel();
        return {};
    }

    void createModel()
    {
        model = std::make_unique<UploadViewModel>(*mySQLSettings, *ollamaSettings,
                                                  ResourceBundle(dir.path()));
        states.clear();
        QObject::connect(model.get(), &UploadViewModel::stateChanged, model.get(),
                         [this] { states.append(model->state()); });
    }

    void writeDataSet(const QString& fileName, const QByteArray& lines)
    {
        dir.write(fileName, lines);
    }

    // Waits until the run has wound down; false when it did not in time.
    bool waitForRunEnd(int milliseconds = 30000)
    {
        return QTest::qWaitFor([this] { return !model->isRunActive(); }, milliseconds);
    }

    QList<RecordedRequest> embeddingRequests() const
    {
        QList<RecordedRequest> embeddings;
        for (const RecordedRequest& request : ollama.requests()) {
            if (request.path == "/api/embeddings")
                embeddings.append(request);
        }
        return embeddings;
    }

    // The embedding requests of the records, in both endpoints, without the
    // check's test text that a run sends first.
    QList<RecordedRequest> recordRequests(qsizetype from = 0) const
    {
        QList<RecordedRequest> records;
        for (const RecordedRequest& request : ollama.requests().mid(from)) {
            const bool single = request.path == "/api/embeddings";
            if (single
                && request.jsonBody().value(QStringLiteral("prompt")).toString()
                       == serverCheckText())
                continue;
            if (single || request.path == "/api/embed")
                records.append(request);
        }
        return records;
    }

    bool tableExists(const QString& table)
    {
        const auto rows = database->textRows(QStringLiteral("SHOW TABLES LIKE '%1'").arg(table));
        return rows && !rows->isEmpty();
    }
};

} // namespace talvessa::test
