#include "workflow/ConnectionTests.h"

#include "database/MySQLSettings.h"
#include "database/MySQLUploader.h"
#include "embedding/OllamaService.h"
#include "platform/Error.h"
#include "workflow/SettingKeys.h"

namespace talvessa {

QCoro::Task<ConnectionTestResult> testDatabaseConnection(const MySQLSettings& settings)
{
    if (!settings.isConfigured()) {
        const QStringList needed = settingkeys::neededForUpload<MySQLSettings>();
        co_return ConnectionTestResult::failure(
            QStringLiteral("Not configured; set %1.")
                .arg(settingkeys::inWords(needed, QStringLiteral("and"))));
    }
    const std::shared_ptr<MySQLUploader> uploader =
        MySQLUploader::create(settings.connectionSettings());
    std::exception_ptr failure;
    try {
        co_await uploader->getConnection();
    } catch (...) {
        failure = std::current_exception();
    }
    // Closes the connection the test opened and stops the uploader's thread.
    co_await uploader->shutdown();
    if (failure)
        co_return ConnectionTestResult::failure(describeError(failure));
    co_return ConnectionTestResult::success();
}

QCoro::Task<ConnectionTestResult> testOllamaConnection(OllamaSettings& settings)
{
    OllamaService service(settings);
    try {
        co_await service.testConnection();
    } catch (...) {
        co_return ConnectionTestResult::failure(describeError(std::current_exception()));
    }
    co_return ConnectionTestResult::success();
}

} // namespace talvessa
