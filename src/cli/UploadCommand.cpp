/*
 * Runs an upload from the command line by driving an UploadViewModel and showing its signals
 * through a ProgressPrinter. Once arguments and settings pass, the signal connections are made,
 * the modes set and the run started; the coroutine then waits until the model is no longer active.
 * A first interrupt resets the model and lets the normal ending run, while a second one leaves the
 * process at once. The final state and the interrupted flag together decide the last message and
 * the exit code.
 */
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ExitCode.h"
#include "cli/ProgressPrinter.h"
#include "cli/SignalWatcher.h"
#include "database/MySQLUploader.h"
#include "settings/AppSettings.h"
#include "settings/MySQLSettings.h"
#include "settings/SettingKeys.h"
#include "workflow/UploadViewModel.h"

#include <QCoro/QCoroSignal>
#include <QFileInfo>

#include <cstdlib>

namespace talvessa {

namespace {

// The modes are switches that only turn something on: when one is false, the model's own setting
// is left alone.
struct UploadOptions {
    DemoType type = DemoType::quora;
    std::optional<QString> resourcesDir;
    bool passwordFromStdin = false;
    bool fast = false;
    bool resume = false;
    bool swap = false;
};

// Returns the options, or the usage error text.
std::variant<UploadOptions, QString> parseUploadOptions(const QStringList& arguments)
{
    UploadOptions options;
    // Kept apart from options.type, whose default would hide that no data set was named.
    std::optional<DemoType> type;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == u"--resources") {
            if (i + 1 >= arguments.size())
                return QStringLiteral("--resources needs a folder.");
            // The next argument is taken whatever it looks like, so '--resources --fast' makes
            // '--fast' the folder name.
            options.resourcesDir = arguments.at(++i);
        } else if (argument == u"--password-stdin") {
            options.passwordFromStdin = true;
        } else if (argument == u"--fast") {
            options.fast = true;
        } else if (argument == u"--resume") {
            options.resume = true;
        } else if (argument == u"--swap") {
            options.swap = true;
        } else if (argument.startsWith(u'-')) {
            return QStringLiteral("Unknown option '%1'.").arg(argument);
        } else if (!type) {
            type = demoTypeFromRawValue(argument);
            if (!type)
                return QStringLiteral("Unknown data set '%1'; choose Quora, Curricula or RAG.")
                    .arg(argument);
        } else {
            return QStringLiteral("Unexpected argument '%1'.").arg(argument);
        }
    }
    if (!type)
        return QStringLiteral("Name the data set to upload: Quora, Curricula or RAG.");
    // Checked after the loop, so errors in the arguments themselves are reported first. Since it
    // belongs to parsing, uploadUsageError() finds a bad folder too.
    if (options.resourcesDir && !QFileInfo(*options.resourcesDir).isDir())
        return QStringLiteral("'%1' is not a folder.").arg(*options.resourcesDir);
    options.type = *type;
    return options;
}

} // namespace

// Makes the same checks as the start of runUploadCommand(), including the look at the file system,
// but reads no settings and starts nothing.
std::optional<QString> uploadUsageError(const QStringList& arguments)
{
    const auto parsed = parseUploadOptions(arguments);
    if (const QString* error = std::get_if<QString>(&parsed))
        return *error;
    return std::nullopt;
}

QCoro::Task<int> runUploadCommand(AppSettings& settings, QStringList arguments)
{
    const auto parsed = parseUploadOptions(arguments);
    if (const QString* usageError = std::get_if<QString>(&parsed)) {
        console::err(*usageError);
        co_return exitUsage;
    }
    const UploadOptions options = std::get<UploadOptions>(parsed);

    // Stored settings come first, then the password for this run, and then the check for gaps.
    co_await settings.waitUntilLoaded();
    if (options.passwordFromStdin)
        settings.mySQL().usePasswordForThisRun(console::readStandardInput());

    const QStringList missing = settingkeys::missingForUpload(settings);
    if (!missing.isEmpty()) {
        console::err(QStringLiteral("Cannot start the upload: these settings are missing: %1. "
                                    "Set them with 'talvessa config KEY VALUE'.")
                         .arg(missing.join(QStringLiteral(", "))));
        co_return exitUsage;
    }

    const ResourceBundle resources = options.resourcesDir ? ResourceBundle(*options.resourcesDir)
                                                          : ResourceBundle::forApplication();
    UploadViewModel model(settings.mySQL(), settings.ollama(), resources);
    ProgressPrinter printer(options.type, console::standardOutputIsTerminal());
    // Connected before the run starts, so its first state change is shown as well.
    QObject::connect(&model, &UploadViewModel::stateChanged, &model,
                     [&] { printer.show(model.state()); });

    // Shared by reference with the handler below and read again after the run, to tell a stop by
    // the user from a failure.
    bool interrupted = false;
    SignalWatcher signals;
    QObject::connect(&signals, &SignalWatcher::interrupted, &model, [&] {
        if (interrupted) {
            // Stopping takes a moment at most; whoever does not want to
            // wait for it need not.
            console::err(QStringLiteral("Interrupted again: stopping now."));
            // Ends the process without running destructors or exit handlers, so the uploader's
            // shutdown is skipped.
            std::_Exit(exitInterrupted);
        }
        // The request or statement under way is abandoned; a row is stored
        // whole or not at all.
        console::err(QStringLiteral("Interrupted: stopping the upload."));
        // Set before reset(), so that if the reset wakes the code waiting below, that code already
        // sees the flag.
        interrupted = true;
        model.reset();
    });

    // Both modes are set before the run starts, so they hold for the whole of it.
    if (options.fast)
        model.useUploadMode(UploadMode::fast);
    if (options.swap)
        model.useReplaceMode(ReplaceMode::swap);
    // Lines the user should read before the run goes on.
    QObject::connect(&model, &UploadViewModel::noticeGiven, &model,
                     [&printer](const QString& line) { printer.showLine(line); });
    // Said once when a run spreads its requests; then the progress line
    // keeps the count.
    bool serversSaid = false;
    QObject::connect(&model, &UploadViewModel::embeddingServersChanged, &model, [&] {
        printer.setNote(model.embeddingServersInUse());
        if (!serversSaid && !model.embeddingServersInUse().isEmpty())
            printer.showLine(
                QStringLiteral("Embedding requests go to %1.").arg(model.embeddingServersInUse()));
        serversSaid = true;
    });
    if (options.resume)
        model.resumeUpload(options.type);
    else
        model.startUpload(options.type);
    // The run starts from the event loop, so the uploader it uses is known now.
    model.mysqlUploader()->setLineSink([&printer](const QString& line) { printer.showLine(line); });
    // The condition is tested before each wait: a run that is already over is not waited for, and
    // a signal that comes while the run is still active leads to another wait.
    while (model.isRunActive())
        co_await qCoro(&model, &UploadViewModel::runActiveChanged);

    const UploadState final = model.state();
    // An interrupt that comes too late to stop a completed upload does not count as a stop; the
    // run is still reported as a success.
    const bool stopped = interrupted && final.kind() != UploadState::Kind::completed;
    if (stopped) {
        // The wording follows the count: 1 gives '1 record was', while 0 and 25 give '0 records
        // were' and '25 records were'.
        const qint64 stored = model.storedRecords();
        const QString records = stored == 1 ? QStringLiteral("1 record was")
                                            : QStringLiteral("%1 records were").arg(stored);
        printer.showLine(QStringLiteral("Stopped: %1 uploaded before the interrupt%2.")
                             .arg(records, unsettledNote(model.unsettledRecords())));
    } else {
        printer.finish(final);
    }
    // Awaited on each of the three outcomes below, before the model that supplies the uploader
    // goes out of scope.
    co_await model.mysqlUploader()->shutdown();

    if (final.kind() == UploadState::Kind::completed)
        co_return exitSuccess;
    if (stopped)
        co_return exitInterrupted;
    // Neither completed nor interrupted, so the run ended by itself without finishing.
    co_return exitFailure;
}

} // namespace talvessa
