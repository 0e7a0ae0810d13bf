/*
 * Prints the state of the demo tables and their recent upload runs. The arguments choose one data
 * set or leave all of them, the settings supply the connection, and each table is read and printed
 * before the next one is read. Only the MySQL settings are needed, so the command works without an
 * Ollama model being set. After the reading, whether it worked or failed, the uploader is shut
 * down and the exit code returned.
 */
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ExitCode.h"
#include "database/MySQLUploader.h"
#include "platform/Error.h"
#include "settings/AppSettings.h"
#include "settings/MySQLSettings.h"
#include "workflow/TableStatus.h"

namespace talvessa {

namespace {

// Passed to readTableStatus() for each table.
constexpr int runsShown = 5;

struct StatusOptions {
    QList<DemoType> types{allDemoTypes.begin(), allDemoTypes.end()};
    bool passwordFromStdin = false;
};

std::variant<StatusOptions, QString> parseStatusOptions(const QStringList& arguments)
{
    StatusOptions options;
    // The list of types starts full, so it cannot show whether a data set was named; this flag
    // does.
    bool named = false;
    for (const QString& argument : arguments) {
        if (argument == u"--password-stdin") {
            options.passwordFromStdin = true;
        } else if (argument.startsWith(u'-')) {
            return QStringLiteral("Unknown option '%1'.").arg(argument);
        } else if (!named) {
            const std::optional<DemoType> type = demoTypeFromRawValue(argument);
            if (!type)
                return QStringLiteral("Unknown data set '%1'; choose Quora, Curricula or RAG.")
                    .arg(argument);
            // Replaces the whole default list, so 'status Quora' reads a single table.
            options.types = {*type};
            named = true;
        } else {
            return QStringLiteral("Unexpected argument '%1'.").arg(argument);
        }
    }
    return options;
}

// Formats one run. The latest run is described against the table's present row count and a
// possible upload under way; an older one shows only its own recorded figures, such as 'outcome,
// 200 of 500 records', because the rows now in the table may not be its own.
QString runLine(const UploadRun& run, qint64 rows, bool underWay, bool latest)
{
    const QString ended = latest ? describeRunEnd(run, rows, underWay)
                                 : QStringLiteral("%1, %2 of %3 records")
                                       .arg(runOutcomeName(run.outcome))
                                       .arg(run.rowsStored)
                                       .arg(run.records);
    // The resume note appears only when firstRecord is above zero: 200 gives ' (resumed after
    // 200)'. The digest and the file hash are cut to their first 12 characters to keep the line
    // readable.
    QString line =
        QStringLiteral("  run %1  %2  %3%4; %5 mode, %6 (%7) via %8, %9 values, %10 "
                       "columns; file SHA-256 %11")
            .arg(run.id)
            .arg(run.startedAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), ended,
                 run.firstRecord > 0 ? QStringLiteral(" (resumed after %1)").arg(run.firstRecord)
                                     : QString(),
                 run.uploadMode, run.model,
                 run.modelDigest.isEmpty() ? QStringLiteral("no digest") : run.modelDigest.left(12),
                 run.endpoint)
            .arg(run.vectorLength)
            .arg(run.columnType, run.fileSha256.left(12));
    if (!run.message.isEmpty())
        line += QStringLiteral("\n    ") + run.message;
    return line;
}

} // namespace

// Only parses, so arguments can be checked without loading settings or connecting.
std::optional<QString> statusUsageError(const QStringList& arguments)
{
    const auto parsed = parseStatusOptions(arguments);
    if (const QString* error = std::get_if<QString>(&parsed))
        return *error;
    return std::nullopt;
}

QCoro::Task<int> runStatusCommand(AppSettings& settings, QStringList arguments)
{
    const auto parsed = parseStatusOptions(arguments);
    if (const QString* usageError = std::get_if<QString>(&parsed)) {
        console::err(*usageError);
        co_return exitUsage;
    }
    const StatusOptions options = std::get<StatusOptions>(parsed);
    // The stored settings must be in place before the password for this run is applied and the
    // check below is made.
    co_await settings.waitUntilLoaded();
    if (options.passwordFromStdin)
        settings.mySQL().usePasswordForThisRun(console::readStandardInput());
    if (!settings.mySQL().isConfigured()) {
        console::err(QStringLiteral("Cannot read the tables: the database settings are "
                                    "incomplete. Set them with 'talvessa config KEY VALUE'."));
        co_return exitUsage;
    }

    const std::shared_ptr<MySQLUploader> uploader =
        MySQLUploader::create(settings.mySQL().connectionSettings());
    int code = exitSuccess;
    try {
        // An error ends the loop, so later data sets are not read; what was printed for earlier
        // ones stays.
        for (DemoType type : options.types) {
            const TableStatus status = co_await readTableStatus(uploader, type, runsShown);
            console::out(status.summary());
            // The first entry is treated as the latest run.
            for (qsizetype i = 0; i < status.runs.size(); ++i)
                console::out(
                    runLine(status.runs.at(i), status.rows, status.uploadUnderWay, i == 0));
            if (const std::optional<UploadRun> open = status.resumable())
                console::out(QStringLiteral("  'talvessa upload %1 --resume' continues after the "
                                            "%2 stored records.")
                                 .arg(open->dataSet)
                                 .arg(status.rows));
        }
    } catch (const std::exception& error) {
        console::err(describeError(error));
        code = exitFailure;
    }
    // Outside the try block, as co_await is not allowed in a catch handler.
    co_await uploader->shutdown();
    co_return code;
}

} // namespace talvessa
