/*
 * Maps the textual keys of the command line to the getters and setters of the MySQL and Ollama
 * settings objects. Reading turns numbers and enum values into text, and assigning parses the text
 * first, so a malformed value never reaches a setter. No setting is kept here: the functions share
 * only the key constants and work on the AppSettings passed in. A new key needs a constant, a
 * place in all(), and a branch in both value() and assign().
 */
#include "cli/SettingKeys.h"

#include "database/MySQLSettings.h"
#include "database/UploadMode.h"
#include "database/VectorDialect.h"
#include "embedding/OllamaSettings.h"
#include "workflow/AppSettings.h"

namespace talvessa::settingkeys {

namespace {

// These spellings are compared exactly and also appear in error texts, so users see the same words
// they have to type.
const QString mysqlHost = QStringLiteral("mysql_host");
const QString mysqlPort = QStringLiteral("mysql_port");
const QString mysqlDatabase = QStringLiteral("mysql_database");
const QString mysqlUsername = QStringLiteral("mysql_username");
const QString mysqlVectorDialect = QStringLiteral("mysql_vector_dialect");
const QString uploadMode = QStringLiteral("upload_mode");
const QString ollamaHost = QStringLiteral("ollama_host");
const QString ollamaPort = QStringLiteral("ollama_port");
const QString ollamaSelectedModel = QStringLiteral("ollama_selected_model");

// Surrounding blanks are dropped, so ' 3306 ' gives 3306, while '33a' and empty text give no
// value. The port range is not judged here: 70000 parses and is passed on to the setter.
std::optional<qint64> parsePort(const QString& text)
{
    bool ok = false;
    const qint64 number = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

} // namespace

QStringList all()
{
    return {mysqlHost,  mysqlPort,  mysqlDatabase, mysqlUsername,      mysqlVectorDialect,
            uploadMode, ollamaHost, ollamaPort,    ollamaSelectedModel};
}

// The comparison is case-sensitive, so 'MYSQL_HOST' is not known.
bool isKnown(const QString& key)
{
    return all().contains(key);
}

// An unknown key gives an empty string, just as an unset text setting may; ask isKnown() first to
// tell them apart.
QString value(AppSettings& settings, const QString& key)
{
    MySQLSettings& mySQL = settings.mySQL();
    OllamaSettings& ollama = settings.ollama();
    if (key == mysqlHost)
        return mySQL.host();
    if (key == mysqlPort)
        return QString::number(mySQL.port());
    if (key == mysqlDatabase)
        return mySQL.database();
    if (key == mysqlUsername)
        return mySQL.username();
    if (key == mysqlVectorDialect)
        return vectorDialectName(mySQL.vectorDialect());
    if (key == uploadMode)
        return uploadModeName(mySQL.uploadMode());
    if (key == ollamaHost)
        return ollama.host();
    if (key == ollamaPort)
        return QString::number(ollama.port());
    if (key == ollamaSelectedModel)
        return ollama.selectedModel();
    return {};
}

// The key must be one that isKnown() accepts: an unknown key matches no branch, changes nothing
// and returns no error text. On a malformed value the function returns before the setter, so the
// old setting stays.
std::optional<QString> assign(AppSettings& settings, const QString& key, const QString& value)
{
    MySQLSettings& mySQL = settings.mySQL();
    OllamaSettings& ollama = settings.ollama();
    // Both ports share the parsing and the error text; the inner test then picks the settings
    // object.
    if (key == mysqlPort || key == ollamaPort) {
        const std::optional<qint64> port = parsePort(value);
        if (!port)
            return QStringLiteral(
                       "'%1' is not a whole number; %2 takes a port number such as 3306.")
                .arg(value, key);
        if (key == mysqlPort)
            mySQL.setPort(*port);
        else
            ollama.setPort(*port);
    } else if (key == mysqlVectorDialect) {
        const std::optional<VectorDialect> dialect = vectorDialectFromName(value);
        if (!dialect)
            return QStringLiteral("'%1' is not a vector dialect; use f32, mariadb, mysql or json.")
                .arg(value);
        mySQL.setVectorDialect(*dialect);
    } else if (key == uploadMode) {
        const std::optional<UploadMode> mode = uploadModeFromName(value);
        if (!mode)
            return QStringLiteral("'%1' is not an upload mode; use exact or fast.").arg(value);
        mySQL.setUploadMode(*mode);
    } else if (key == mysqlHost) {
        mySQL.setHost(value);
    } else if (key == mysqlDatabase) {
        mySQL.setDatabase(value);
    } else if (key == mysqlUsername) {
        mySQL.setUsername(value);
    } else if (key == ollamaHost) {
        ollama.setHost(value);
    } else if (key == ollamaSelectedModel) {
        ollama.setSelectedModel(value);
    }
    return std::nullopt;
}

// Collects all gaps instead of stopping at the first, so the user can fix them in one go. The
// password, the vector dialect and the upload mode are not checked. With only the MySQL host and
// the model unset, the result is mysql_host, ollama_selected_model.
QStringList missingForUpload(AppSettings& settings)
{
    MySQLSettings& mySQL = settings.mySQL();
    OllamaSettings& ollama = settings.ollama();
    QStringList missing;
    if (mySQL.host().isEmpty())
        missing << mysqlHost;
    // A port has no empty state, so zero or less counts as missing.
    if (mySQL.port() <= 0)
        missing << mysqlPort;
    if (mySQL.database().isEmpty())
        missing << mysqlDatabase;
    if (mySQL.username().isEmpty())
        missing << mysqlUsername;
    if (ollama.host().isEmpty())
        missing << ollamaHost;
    if (ollama.port() <= 0)
        missing << ollamaPort;
    if (ollama.selectedModel().isEmpty())
        missing << ollamaSelectedModel;
    return missing;
}

} // namespace talvessa::settingkeys
