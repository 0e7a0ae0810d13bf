/*
 * Checks one table and reports the result on the console. Arguments pass through
 * parseTableCommandOptions first, and what it leaves in rest goes to parseVerifyOptions; each step
 * gives either options or an error text. verifyUsageError does just this parsing, while
 * runVerifyCommand repeats it, gets the services, awaits verifyTable and turns the report into
 * text or JSON and an exit code. Reports go to console::out, errors and progress to console::err.
 */
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ExitCode.h"
#include "cli/SignalWatcher.h"
#include "cli/TableCommand.h"
#include "database/MySQLUploader.h"
#include "search/SearchJson.h"
#include "search/TableVerify.h"

#include <QFileInfo>
#include <QJsonDocument>

namespace talvessa {

namespace {

struct VerifyOptions {
    int sample = 20;
    // Without a value, the request uses ResourceBundle::forApplication().
    std::optional<QString> resourcesDir;
};

std::variant<VerifyOptions, QString> parseVerifyOptions(const QStringList& arguments)
{
    VerifyOptions options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == u"--sample") {
            bool ok = false;
            // ++i consumes the value, so the loop does not meet it again as an argument. When
            // --sample comes last, ok stays false and the same message covers it: "--sample 50"
            // moves i from 0 to 1, and "--sample" alone is refused.
            options.sample = i + 1 < arguments.size() ? arguments.at(++i).toInt(&ok) : 0;
            if (!ok || options.sample < 1 || options.sample > 10'000)
                return QStringLiteral("--sample needs a number of rows from 1 to 10000.");
        } else if (argument == u"--resources") {
            if (i + 1 >= arguments.size())
                return QStringLiteral("--resources needs a folder.");
            // The next argument is taken as the folder even when it starts with a dash.
            options.resourcesDir = arguments.at(++i);
            if (!QFileInfo(*options.resourcesDir).isDir())
                return QStringLiteral("'%1' is not a folder.").arg(*options.resourcesDir);
        } else if (argument.startsWith(u'-')) {
            return QStringLiteral("Unknown option '%1'.").arg(argument);
        } else {
            return QStringLiteral("Unexpected argument '%1'.").arg(argument);
        }
    }
    return options;
}

void printReport(const VerifyReport& report)
{
    for (const VerifyCheck& check : report.checks) {
        // The overload of arg with three strings fills all the places in one pass, so a "%2"
        // inside a name or summary is printed as it stands.
        console::out(QStringLiteral("%1  %2: %3")
                         .arg(check.passed ? QStringLiteral("PASS") : QStringLiteral("FAIL"),
                              check.name, check.summary));
        for (const QString& failure : check.failures)
            console::out(QStringLiteral("      ") + failure);
    }
    console::out(report.passed() ? QStringLiteral("Verified: %1 passes all %2 checks.")
                                       .arg(report.tableName)
                                       .arg(report.checks.size())
                                 : QStringLiteral("Verify failed: %1 fails %2 of %3 checks.")
                                       .arg(report.tableName)
                                       .arg(report.failedChecks())
                                       .arg(report.checks.size()));
}

} // namespace

// Starts no services, though --resources does look at the file system. An error in the shared
// table options wins over one in the verify options.
std::optional<QString> verifyUsageError(const QStringList& arguments)
{
    const auto parsed = parseTableCommandOptions(arguments, QStringLiteral("verify"));
    if (const QString* error = std::get_if<QString>(&parsed))
        return *error;
    const auto options = parseVerifyOptions(std::get<TableCommandOptions>(parsed).rest);
    if (const QString* error = std::get_if<QString>(&options))
        return *error;
    return std::nullopt;
}

// The arguments come by value because the coroutine may suspend and outlive the caller's list;
// settings is a reference and must live until the task ends.
QCoro::Task<int> runVerifyCommand(AppSettings& settings, QStringList arguments)
{
    const auto parsed = parseTableCommandOptions(arguments, QStringLiteral("verify"));
    if (const QString* usageError = std::get_if<QString>(&parsed)) {
        console::err(*usageError);
        co_return exitUsage;
    }
    const TableCommandOptions options = std::get<TableCommandOptions>(parsed);
    const auto parsedVerify = parseVerifyOptions(options.rest);
    if (const QString* usageError = std::get_if<QString>(&parsedVerify)) {
        console::err(*usageError);
        co_return exitUsage;
    }
    const VerifyOptions verify = std::get<VerifyOptions>(parsedVerify);

    CancellationToken cancellation;
    auto made =
        co_await tableCommandServices(settings, options, cancellation, QStringLiteral("verify"));
    // An int here is a finished exit code: no services were handed over, so there is nothing to
    // shut down.
    if (const int* code = std::get_if<int>(&made))
        co_return *code;
    SearchServices services = std::get<SearchServices>(std::move(made));

    SignalWatcher signals;
    // The handler cancels the token that tableCommandServices was given. The watcher lives in the
    // coroutine's frame, so it still listens during the shutdown below.
    QObject::connect(&signals, &SignalWatcher::interrupted, &signals, [cancellation] {
        console::err(QStringLiteral("Interrupted: stopping the verify."));
        cancellation.cancel();
    });

    VerifyRequest request{options.type, verify.sample,
                          verify.resourcesDir ? ResourceBundle(*verify.resourcesDir)
                                              : ResourceBundle::forApplication()};
    // Kept outside the try block because the shutdown has to be awaited after success and failure
    // alike, and C++ allows no co_await inside a catch handler.
    int code = exitSuccess;
    try {
        if (!options.json)
            console::err(QStringLiteral("Verifying the %1 table with the model \"%2\"...")
                             .arg(rawValue(options.type), services.embeddings.model()));
        const VerifyReport report =
            co_await verifyTable(services.uploader, services.embeddings, request);
        // Indented JSON ends with a newline, which trimmed() takes off.
        if (options.json)
            console::out(
                QString::fromUtf8(
                    QJsonDocument(verifyReportJson(report)).toJson(QJsonDocument::Indented))
                    .trimmed());
        else
            printReport(report);
        // A failed check is a normal result, not an exception: the whole report is printed first,
        // then the exit code tells of it.
        code = report.passed() ? exitSuccess : exitFailure;
    } catch (...) {
        code = reportTableCommandError(std::current_exception());
    }
    co_await services.uploader->shutdown();
    co_return code;
}

} // namespace talvessa
