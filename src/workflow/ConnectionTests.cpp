/*
 * Runs the database and the embedding server test and turns whatever happens into a
 * ConnectionTestResult. The database test connects through an uploader of its own, collects its
 * findings in local variables, shuts the uploader down and only then picks the result. The order
 * of that choice matters: an exception comes before a column problem, and that before the TLS
 * warning.
 */
#include "workflow/ConnectionTests.h"

#include "database/DatabaseConnection.h"
#include "database/MySQLUploader.h"
#include "database/VectorDialect.h"
#include "embedding/OllamaService.h"
#include "embedding/ServerFailure.h"
#include "platform/Error.h"
#include "settings/MySQLSettings.h"
#include "settings/OllamaSettings.h"
#include "settings/SettingKeys.h"
#include "workflow/UploadPreflight.h"

#include <QHostAddress>

namespace talvessa {

bool isLoopbackHost(const QString& host)
{
    const QString name = host.trimmed();
    // Compared by name because QHostAddress parses only numeric addresses and looks nothing up;
    // any other host name therefore counts as remote, even one that resolves to this machine.
    if (name.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(name) && address.isLoopback();
}

QCoro::Task<ConnectionTestResult> testDatabaseConnection(const MySQLSettings& settings)
{
    if (!settings.isConfigured()) {
        const QStringList needed = settingkeys::neededForUpload<MySQLSettings>();
        co_return ConnectionTestResult::failure(
            QStringLiteral("Not configured; set %1.")
                .arg(settingkeys::inWords(needed, QStringLiteral("and"))));
    }
    const MySQLConnectionSettings values = settings.connectionSettings();
    const std::shared_ptr<MySQLUploader> uploader = MySQLUploader::create(values);
    std::exception_ptr failure;
    // These stay at their defaults when the connection fails, and are read only after the failure
    // has been ruled out.
    bool plainText = false;
    std::optional<QString> problem;
    QString note;
    try {
        const std::shared_ptr<DatabaseConnection> connection = co_await uploader->getConnection();
        plainText = connection->tlsCipher().isEmpty();
        problem = co_await vectorColumnProblem(uploader, values.vectorDialect);
        // Read after the connection and the column check, since an automatic choice has to be
        // settled against the server first.
        if (values.vectorDialect == VectorDialect::automatic)
            note = QStringLiteral("vector columns: ") + vectorColumnType(uploader->vectorDialect());
    } catch (...) {
        // A handler may not contain co_await, so the exception is kept and the shutdown below runs
        // on both paths.
        failure = std::current_exception();
    }
    // Closes the connection the test opened and stops the uploader's thread.
    co_await uploader->shutdown();
    if (failure)
        co_return ConnectionTestResult::failure(describeError(failure));
    if (problem)
        co_return ConnectionTestResult::failure(*problem);
    // Without TLS, someone on the way may read and change everything.
    if (plainText && !isLoopbackHost(values.host))
        co_return ConnectionTestResult::warning(QStringLiteral("Connected without TLS"));
    // Without TLS this point is reached only for a loopback host. With TLS and an automatic choice
    // the shown text is "Connected successfully; with TLS; vector columns: " and the type.
    co_return ConnectionTestResult::success(
        (plainText ? QStringLiteral("without TLS") : QStringLiteral("with TLS"))
        + (note.isEmpty() ? QString() : QStringLiteral("; ") + note));
}

QCoro::Task<ConnectionTestResult> testOllamaConnection(OllamaSettings& settings)
{
    OllamaService service(settings.baseURLSource());
    // Taken before the request, so the failure text gets the address set when the test began; an
    // unset address becomes an empty QUrl.
    const QUrl baseURL = settings.baseURL().value_or(QUrl());
    try {
        co_await service.testConnection();
    } catch (...) {
        co_return ConnectionTestResult::failure(
            describeServerFailure(std::current_exception(), baseURL));
    }
    co_return ConnectionTestResult::success();
}

} // namespace talvessa
