#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ExitCode.h"
#include "database/MySQLSettings.h"
#include "database/MySQLUploader.h"
#include "embedding/OllamaService.h"
#include "platform/Error.h"
#include "workflow/AppSettings.h"

namespace talvessa {

namespace {

const QString connectedText = QStringLiteral("Connected successfully");

// The database settings page's test: a temporary uploader asked for a connection.
QCoro::Task<bool> checkDatabase(AppSettings& settings)
{
    if (!settings.mySQL().isConfigured()) {
        console::out(QStringLiteral("MySQL: Not configured; set mysql_host, mysql_port, "
                                    "mysql_database and mysql_username."));
        co_return false;
    }
    auto uploader = std::make_shared<MySQLUploader>(settings.mySQL().connectionSettings());
    std::exception_ptr failure;
    try {
        co_await uploader->getConnection();
    } catch (...) {
        failure = std::current_exception();
    }
    co_await uploader->shutdown();
    console::out(QStringLiteral("MySQL: ") + (failure ? describeError(failure) : connectedText));
    co_return !failure;
}

// The embedding server page's test.
QCoro::Task<bool> checkOllama(AppSettings& settings)
{
    OllamaService service(settings.ollama());
    std::exception_ptr failure;
    try {
        co_await service.testConnection();
    } catch (...) {
        failure = std::current_exception();
    }
    console::out(QStringLiteral("Ollama: ") + (failure ? describeError(failure) : connectedText));
    co_return !failure;
}

} // namespace

QCoro::Task<int> runCheckCommand(AppSettings& settings)
{
    co_await settings.waitUntilLoaded();
    const bool databaseOk = co_await checkDatabase(settings);
    const bool ollamaOk = co_await checkOllama(settings);
    co_return databaseOk&& ollamaOk ? exitSuccess : exitFailure;
}

} // namespace talvessa
