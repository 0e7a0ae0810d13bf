/*
 * Runs the demo's database and embedder as a pair and describes where they answer. start() brings
 * up the database first and takes it down again if the embedder cannot listen, and isRunning()
 * needs both to be up. connection() collects the details from the two live objects, so the ports
 * it reports depend on a completed start(); applyTo() passes the same details on to the settings.
 */
#include "demo/DemoServices.h"

#include "demo/DemoDatabase.h"
#include "demo/DemoError.h"
#include "serve/OllamaApi.h"
#include "serve/OllamaCompatibleServer.h"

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
    // A repeated start() leaves a listening embedder alone, so its port does not change.
    if (m_embedder->isListening())
        co_return;
    // Port 0 lets the system pick a free port, which serverPort() then reports.
    if (!m_embedder->listen(QHostAddress(QHostAddress::LocalHost), 0)) {
        const QString reason = m_embedder->errorString();
        co_await m_database->stop();
        throw DemoError::embedderFailed(reason);
    }
}

QCoro::Task<void> DemoServices::stop()
{
    // The embedder closes at once, so isRunning() is already false while the database is still
    // shutting down.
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
    return passwordPath(m_database->folder());
}

QString DemoServices::passwordPath(const QString& folder)
{
    // Static because DemoInstance::askRunning() builds the path from the folder alone, in a
    // process that has no DemoServices for it.
    return folder + QStringLiteral("/password");
}

QString DemoServices::preferencesPath(const QString& folder)
{
    return folder + QStringLiteral("/settings.ini");
}

QString DemoServices::shortVersion(const QString& serverVersion)
{
    // MariaDB may put "5.5.5-" before its real version. Skipping it turns "5.5.5-10.11.6-MariaDB"
    // into "10.11" instead of "5.5".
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

DemoConnection DemoServices::connection() const
{
    DemoConnection connection;
    connection.host = m_database->host();
    connection.port = m_database->port();
    connection.database = m_database->databaseName();
    connection.user = m_database->user();
    connection.passwordFile = passwordFilePath();
    connection.vectorDialect = m_database->vectorDialect();
    connection.embedderHost = QHostAddress(QHostAddress::LocalHost).toString();
    connection.embedderPort = m_embedder->serverPort();
    connection.model = QString::fromLatin1(OllamaApi::modelName);
    connection.summary = summary();
    connection.password = m_database->password();
    return connection;
}

void DemoServices::applyTo(AppSettings& settings) const
{
    connection().applyTo(settings);
}

} // namespace talvessa
