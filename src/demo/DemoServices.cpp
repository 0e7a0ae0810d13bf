#include "demo/DemoServices.h"

#include "demo/DemoDatabase.h"
#include "demo/DemoError.h"
#include "serve/OllamaApi.h"
#include "serve/OllamaCompatibleServer.h"
#include "settings/AppSettings.h"
#include "settings/MySQLSettings.h"
#include "settings/OllamaSettings.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace talvessa {

DemoServices::DemoServices(const QString& folder, QObject* parent)
    : QObject(parent)
    , m_database(std::make_unique<DemoDatabase>(folder))
    , m_embedder(std::make_unique<OllamaCompatibleServer>())
{}

DemoServices::~DemoServices() = default;

QCoro::Task<void> DemoServices::start()
{
    co_await m_database->start();
    if (m_embedder->isListening())
        co_return;
    if (!m_embedder->listen(QHostAddress(QHostAddress::LocalHost), 0)) {
        const QString reason = m_embedder->errorString();
        co_await m_database->stop();
        throw DemoError::embedderFailed(reason);
    }
}

QCoro::Task<void> DemoServices::stop()
{
    m_embedder->close();
    co_await m_database->stop();
}

bool DemoServices::isRunning() const
{
    return m_database->isRunning() && m_embedder->isListening();
}

quint16 DemoServices::embedderPort() const
{
    return m_embedder->serverPort();
}

QString DemoServices::passwordFilePath() const
{
    return m_database->folder() + QStringLiteral("/password");
}

QString DemoServices::shortVersion(const QString& serverVersion)
{
    static const QRegularExpression majorMinor(QStringLiteral("^(?:5\\.5\\.5-)?(\\d+\\.\\d+)"));
    const QRegularExpressionMatch match = majorMinor.match(serverVersion);
    return match.hasMatch() ? match.captured(1) : serverVersion;
}

QString DemoServices::summary() const
{
    return QStringLiteral("Demo: MariaDB %1 on %2:%3, built-in lexical embedder")
        .arg(shortVersion(m_database->serverVersion()), m_database->host())
        .arg(m_database->port());
}

void DemoServices::applyTo(AppSettings& settings) const
{
    MySQLSettings& mySQL = settings.mySQL();
    mySQL.setHost(m_database->host());
    mySQL.setPort(m_database->port());
    mySQL.setDatabase(m_database->databaseName());
    mySQL.setUsername(m_database->user());
    mySQL.setVectorDialect(m_database->vectorDialect());
    // Kept for this run only, whatever store the settings have.
    mySQL.usePasswordForThisRun(m_database->password());

    OllamaSettings& ollama = settings.ollama();
    ollama.setHost(QHostAddress(QHostAddress::LocalHost).toString());
    ollama.setPort(m_embedder->serverPort());
    ollama.setSelectedModel(QString::fromLatin1(OllamaApi::modelName));
}

} // namespace talvessa
