/*
 * Holds the steps that table commands share: splitting off the common arguments, preparing the
 * services and turning an exception into an exit code. A command parses first, handles the
 * leftover arguments itself, then awaits tableCommandServices(), and passes whatever its own work
 * throws to reportTableCommandError(). Each failure is printed here before its code is returned,
 * except a cancellation and the usage text, which goes back to the caller.
 */
#include "cli/TableCommand.h"

#include "cli/Console.h"
#include "cli/ExitCode.h"
#include "platform/CancellationToken.h"
#include "platform/Error.h"
#include "search/SearchError.h"
#include "settings/AppSettings.h"
#include "settings/MySQLSettings.h"
#include "settings/SettingKeys.h"

namespace talvessa {

// The first argument without a leading dash must be the data set; later ones, and unknown options,
// go to rest for the caller to judge. The verb only fills the error text.
std::variant<TableCommandOptions, QString> parseTableCommandOptions(const QStringList& arguments,
                                                                    const QString& verb)
{
    TableCommandOptions options;
    std::optional<DemoType> type;
    for (const QString& argument : arguments) {
        if (argument == u"--password-stdin") {
            options.passwordFromStdin = true;
        } else if (argument == u"--json") {
            options.json = true;
        } else if (!type && !argument.startsWith(u'-')) {
            type = demoTypeFromRawValue(argument);
            if (!type)
                return QStringLiteral("Unknown data set '%1'; choose Quora, Curricula or RAG.")
                    .arg(argument);
        } else {
            options.rest << argument;
        }
    }
    if (!type)
        return QStringLiteral("Name the data set to %1: Quora, Curricula or RAG.").arg(verb);
    options.type = *type;
    return options;
}

// The settings and the options are taken by reference across suspensions, so the caller must keep
// both alive until the task is done.
QCoro::Task<std::variant<SearchServices, int>> tableCommandServices(
    AppSettings& settings, const TableCommandOptions& options, CancellationToken cancellation,
    QString verb)
{
    co_await settings.waitUntilLoaded();
    if (options.passwordFromStdin)
        settings.mySQL().usePasswordForThisRun(console::readStandardInput());
    // Checked after loading, since unloaded settings could look missing.
    const QStringList missing = settingkeys::missingForUpload(settings);
    if (!missing.isEmpty()) {
        console::err(QStringLiteral("Cannot %1: these settings are missing: %2. Set them with "
                                    "'talvessa config KEY VALUE'.")
                         .arg(verb, missing.join(QStringLiteral(", "))));
        co_return exitUsage;
    }
    try {
        co_return SearchServices::from(settings.mySQL(), settings.ollama(), cancellation);
    } catch (const Error& error) {
        console::err(error.errorDescription());
        co_return exitUsage;
    }
}

int reportTableCommandError(std::exception_ptr error)
{
    // Rethrowing lets the catch clauses sort the error by type.
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError&) {
        // Silent, as the command's interrupt handler has already told the user.
        return exitInterrupted;
    } catch (const SearchError& searchError) {
        console::err(searchError.errorDescription());
        // An empty query is the caller's mistake, so it counts as wrong usage and not as a failed
        // search.
        return searchError.kind() == SearchError::Kind::emptyQuery ? exitUsage : exitFailure;
    } catch (...) {
        console::err(describeError(std::current_exception()));
        return exitFailure;
    }
}

} // namespace talvessa
