#include "workflow/ConnectionTests.h"

#include "database/DatabaseConnection.h"
#include "database/MySQLUploader.h"
#include "database/VectorDialect.h"
#include "embedding/OllamaService.h"
#include "platform/Error.h"
#include "settings/MySQLSettings.h"
#include "settings/OllamaSettings.h"
#include "settings/SettingKeys.h"

#include <QHostAddress>

namespace talvessa {

namespace {

// Nothing when the server takes the chosen vector columns; otherwise what to
// tell the user, with the choices this server does accept.
QCoro::Task<std::optional<QString>> vectorColumnProblem(std::shared_ptr<MySQLUploader> uploader,
                                                        VectorDialect chosen)
{
    const std::optional<QString> refusal = co_await uploader->vectorColumnRefusal(chosen);
    if (!refusal)
        co_return std::nullopt;
    QStringList accepted;
    for (const QString& name : vectorDialectNames()) {
        const VectorDialect other = *vectorDialectFromName(name);
        if (other != chosen && !(co_await uploader->vectorColumnRefusal(other)))
            accepted << name;
    }
    const QString setting = settingkeys::name(SettingKey::mysqlVectorDialect);
    const QString refused = QStringLiteral("The server does not accept %1 vector columns (%2 %3)")
                                .arg(vectorColumnType(chosen), setting, vectorDialectName(chosen));
    if (accepted.isEmpty())
        co_return refused + QStringLiteral(" nor any other vector column type: ") + *refusal;
    co_return refused
        + QStringLiteral("; it accepts %1 %2.")
              .arg(setting, settingkeys::inWords(accepted, QStringLiteral("or")));
}

} // namespace

bool isLoopbackHost(const QString& host)
{
    const QString name = host.trimmed();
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
    bool plainText = false;
    std::optional<QString> problem;
    try {
        const std::shared_ptr<DatabaseConnection> connection = co_await uploader->getConnection();
        plainText = connection->tlsCipher().isEmpty();
        problem = co_await vectorColumnProblem(uploader, values.vectorDialect);
    } catch (...) {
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
    co_return ConnectionTestResult::success();
}

QCoro::Task<ConnectionTestResult> testOllamaConnection(OllamaSettings& settings)
{
    OllamaService service(settings.baseURLSource());
    try {
        co_await service.testConnection();
    } catch (...) {
        co_return ConnectionTestResult::failure(describeError(std::current_exception()));
    }
    co_return ConnectionTestResult::success();
}

} // namespace talvessa
