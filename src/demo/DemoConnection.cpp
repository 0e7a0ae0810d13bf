/*
 * Carries the details of a running demo's services to and from JSON and fills the settings with
 * them. fromJson hands out a connection only when its required values are present and well formed.
 * The password is not part of the JSON, so after fromJson a call to readPasswordFile has to fetch
 * it before applyTo passes it on.
 */
#include "demo/DemoConnection.h"

#include "settings/AppSettings.h"
#include "settings/MySQLSettings.h"
#include "settings/OllamaSettings.h"

#include <QFile>

namespace talvessa {

namespace {

std::optional<quint16> portIn(const QJsonObject& object, const QString& key)
{
    // A missing key, a string such as "3306" or a fraction falls back to -1 and fails the range
    // check, as do 0 and 65536. The check comes before the cast, which would wrap 65536 to 0.
    const qint64 port = object.value(key).toInteger(-1);
    if (port < 1 || port > 65535)
        return std::nullopt;
    return quint16(port);
}

} // namespace

QJsonObject DemoConnection::toJson() const
{
    return {
        {QStringLiteral("host"), host},
        {QStringLiteral("port"), port},
        {QStringLiteral("database"), database},
        {QStringLiteral("user"), user},
        {QStringLiteral("passwordFile"), passwordFile},
        {QStringLiteral("vectorDialect"), vectorDialectName(vectorDialect)},
        {QStringLiteral("embedderHost"), embedderHost},
        {QStringLiteral("embedderPort"), embedderPort},
        {QStringLiteral("model"), model},
        {QStringLiteral("summary"), summary},
    };
}

std::optional<DemoConnection> DemoConnection::fromJson(const QJsonObject& object)
{
    DemoConnection connection;
    // A value of another type becomes an empty string, so the check below treats it like a missing
    // one.
    const auto text = [&](const char* key) { return object.value(QLatin1String(key)).toString(); };
    connection.host = text("host");
    connection.database = text("database");
    connection.user = text("user");
    connection.passwordFile = text("passwordFile");
    connection.embedderHost = text("embedderHost");
    connection.model = text("model");
    connection.summary = text("summary");
    const std::optional<quint16> port = portIn(object, QStringLiteral("port"));
    const std::optional<quint16> embedderPort = portIn(object, QStringLiteral("embedderPort"));
    const std::optional<VectorDialect> dialect = vectorDialectFromName(text("vectorDialect"));
    // An empty passwordFile or summary is let through; the other values are required.
    if (!port || !embedderPort || !dialect || connection.host.isEmpty()
        || connection.database.isEmpty() || connection.user.isEmpty()
        || connection.embedderHost.isEmpty() || connection.model.isEmpty())
        return std::nullopt;
    connection.port = *port;
    connection.embedderPort = *embedderPort;
    connection.vectorDialect = *dialect;
    return connection;
}

bool DemoConnection::readPasswordFile()
{
    QFile file(passwordFile);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Trimming drops a newline at the end of the file, but also any spaces around the password
    // itself.
    password = QString::fromUtf8(file.readAll()).trimmed();
    return !password.isEmpty();
}

void DemoConnection::applyTo(AppSettings& settings) const
{
    MySQLSettings& mySQL = settings.mySQL();
    mySQL.setHost(host);
    mySQL.setPort(port);
    mySQL.setDatabase(database);
    mySQL.setUsername(user);
    mySQL.setVectorDialect(vectorDialect);
    // Kept for this run only, whatever store the settings have.
    mySQL.usePasswordForThisRun(password);

    OllamaSettings& ollama = settings.ollama();
    ollama.setHost(embedderHost);
    ollama.setPort(embedderPort);
    ollama.setSelectedModel(model);
}

} // namespace talvessa
