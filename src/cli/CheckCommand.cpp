/*
 * Tests the database first and then the Ollama server with the loaded settings, printing one line
 * for each. A failed database test does not skip the second one, and the exit code is success only
 * when both connected.
 */
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ExitCode.h"
#include "settings/AppSettings.h"
#include "workflow/ConnectionTests.h"

namespace talvessa {

// The settings pages' own connection tests, one line each.
QCoro::Task<int> runCheckCommand(AppSettings& settings)
{
    co_await settings.waitUntilLoaded();
    const ConnectionTestResult database = co_await testDatabaseConnection(settings.mySQL());
    console::out(QStringLiteral("MySQL: ") + database.text());
    const ConnectionTestResult ollama = co_await testOllamaConnection(settings.ollama());
    console::out(QStringLiteral("Ollama: ") + ollama.text());
    co_return database.connected() && ollama.connected() ? exitSuccess : exitFailure;
}

} // namespace talvessa
