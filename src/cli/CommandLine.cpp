/*
 * Decides whether the arguments name a headless command, runs it inside a Qt event loop and turns
 * its result into the process exit code. runCommandLine starts runAndQuit, whose dispatch checks
 * the words and answers them directly, with the user's settings or through the demo path. The demo
 * path lets commands that only read use a running demo window, and otherwise starts its own
 * services and stops them afterwards. The settings and demo paths both end in runCommand, which
 * relies on the command name having been checked. Usage errors and start-up notices go to standard
 * error.
 */
#include "cli/CommandLine.h"

#include "cli/ClosestName.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ExitCode.h"
#include "demo/DemoDatabase.h"
#include "demo/DemoError.h"
#include "demo/DemoInstance.h"
#include "demo/DemoServices.h"
#include "platform/Error.h"
#include "platform/PreferenceStore.h"
#include "settings/AppSettings.h"
#include "settings/SettingKeys.h"
#include "workflow/EventLoopYield.h"

#include <QCoreApplication>

#include <chrono>
#include <cstring>
#include <optional>

namespace talvessa {

namespace {

// The words dispatch accepts. A new one also needs a branch in dispatch or runCommand: added only
// here, it would run as config, the last case of runCommand. The order matters only for equally
// close suggestions, where the earlier name wins.
const QStringList commands{QStringLiteral("upload"), QStringLiteral("search"),
                           QStringLiteral("verify"), QStringLiteral("status"),
                           QStringLiteral("models"), QStringLiteral("check"),
                           QStringLiteral("config"), QStringLiteral("serve")};

// Lacks config and serve, so runDemoCommand never hands runCommand a word that falls through to
// its config case.
const QStringList demoCommands{QStringLiteral("upload"), QStringLiteral("search"),
                               QStringLiteral("verify"), QStringLiteral("status"),
                               QStringLiteral("models"), QStringLiteral("check")};

// The demo commands that take arguments.
const QStringList demoCommandsWithArguments{QStringLiteral("upload"), QStringLiteral("search"),
                                            QStringLiteral("verify"), QStringLiteral("status")};

// Starts with a space and is empty when no name is close enough, so callers can append it to a
// finished sentence without a test of their own. 'serach' yields " Did you mean 'search'?",
// because swapped neighbours count as one edit.
QString didYouMean(const QString& typed, const QStringList& names)
{
    const QString suggestion = closestName(typed, names);
    return suggestion.isEmpty() ? QString() : QStringLiteral(" Did you mean '%1'?").arg(suggestion);
}

// Expects a name already checked against one of the lists above; serve does not arrive here
// because dispatch takes it first. Only a reference to the settings is held across the
// suspensions, so the caller must keep them alive until the awaited task has finished.
QCoro::Task<int> runCommand(AppSettings& settings, const QString& command, QStringList arguments)
{
    // An unreadable preference store does not stop the command. The warning goes to standard error
    // so that output meant for other programs, such as that of --json, stays parseable.
    const QString unreadable = settings.preferences().readProblem();
    if (!unreadable.isEmpty())
        console::err(QStringLiteral("Warning: ") + unreadable
                     + QStringLiteral(" The default settings are used."));
    if (command == u"upload")
        co_return co_await runUploadCommand(settings, arguments);
    if (command == u"search")
        co_return co_await runSearchCommand(settings, arguments);
    if (command == u"verify")
        co_return co_await runVerifyCommand(settings, arguments);
    if (command == u"status")
        co_return co_await runStatusCommand(settings, arguments);
    if (command == u"models")
        co_return co_await runModelsCommand(settings);
    if (command == u"check")
        co_return co_await runCheckCommand(settings);
    co_return co_await runConfigCommand(settings, arguments);
}

// Names the file that holds the password instead of printing the password itself. runsWhile
// completes the sentence about the server's lifetime, which differs between a demo window's server
// and one started for this command alone.
void printDemoConnection(const DemoConnection& connection, const QString& runsWhile)
{
    console::out(QStringLiteral("Demo database: host %1, port %2, database %3, user %4")
                     .arg(connection.host)
                     .arg(connection.port)
                     .arg(connection.database, connection.user));
    console::out(QStringLiteral("Demo password: in %1 (readable only by you); the server runs "
                                "while %2.")
                     .arg(connection.passwordFile, runsWhile));
}

// How long a running demo window may take to answer.
constexpr std::chrono::seconds demoAnswerLimit{5};

// The commands that only read may use a running demo window's services.
const QStringList readingDemoCommands{QStringLiteral("check"), QStringLiteral("search"),
                                      QStringLiteral("verify"), QStringLiteral("status")};

// `--demo check`, `search` or `verify` while a demo window runs: that
// window's services, used from here. Nothing when no demo window answers.
QCoro::Task<std::optional<int>> runOnRunningDemo(const QString& folder, const QString& command,
                                                 QStringList arguments)
{
    auto asking = DemoInstance::askRunning(folder, demoAnswerLimit);
    DemoInstance::Running running = co_await std::move(asking);
    // Only the state none returns nothing and so lets the caller start its own services. The other
    // two states settle the command here, which keeps a second set of services from being started
    // beside a window that is still busy starting.
    switch (running.state) {
    case DemoInstance::Running::State::none:
        co_return std::nullopt;
    case DemoInstance::Running::State::starting:
        console::err(QStringLiteral("The demo window is still starting its services; try "
                                    "again once it shows them."));
        co_return exitFailure;
    case DemoInstance::Running::State::running:
        break;
    }
    console::err(running.connection.summary + QStringLiteral(" (the running demo window)"));
    // Without the password the command could only try to connect with an empty one, so it ends
    // here and names the file instead.
    if (running.connection.password.isEmpty()) {
        console::err(QStringLiteral("The demo password cannot be read from ")
                     + running.connection.passwordFile);
        co_return exitFailure;
    }
    const std::unique_ptr<AppSettings> settings =
        AppSettings::forDemo(DemoServices::preferencesPath(folder));
    // Loading has to end before the connection is applied; values still being loaded could
    // otherwise replace those of the running window. The settings object belongs to this
    // coroutine's frame and therefore outlives the runCommand call that refers to it.
    co_await settings->waitUntilLoaded();
    running.connection.applyTo(*settings);
    if (command == u"check")
        printDemoConnection(running.connection, QStringLiteral("the demo window is open"));
    co_return co_await runCommand(*settings, command, std::move(arguments));
}

// The command on the demo services, with settings that never touch the
// user's own.
QCoro::Task<int> runDemoCommand(const QString& command, QStringList arguments)
{
    // Refused before any service starts.
    const std::optional<QString> usageError = command == u"upload"   ? uploadUsageError(arguments)
                                              : command == u"search" ? searchUsageError(arguments)
                                              : command == u"verify" ? verifyUsageError(arguments)
                                              : command == u"status" ? statusUsageError(arguments)
                                                                     : std::nullopt;
    // models and check have no error to find here, since dispatch has already refused any
    // arguments for them.
    if (usageError) {
        console::err(*usageError);
        co_return exitUsage;
    }
    const QString folder = DemoDatabase::defaultFolder();
    // upload and models skip this step and go straight to starting their own services. The
    // arguments are copied here rather than moved, because they are needed again below when no
    // demo window answers.
    if (readingDemoCommands.contains(command)) {
        auto runningDemo = runOnRunningDemo(folder, command, arguments);
        if (const std::optional<int> code = co_await std::move(runningDemo))
            co_return *code;
    }
    DemoServices demo(folder);
    console::err(QStringLiteral("Starting demo services..."));
    try {
        co_await demo.start();
    } catch (const DemoError& error) {
        console::err(error.errorDescription());
        // A missing server counts as a refused start and gives 2; other demo errors count as
        // failures and give 1.
        co_return error.kind() == DemoError::Kind::serverMissing ? exitUsage : exitFailure;
    } catch (const Error& error) {
        console::err(error.errorDescription());
        co_return exitFailure;
    }
    console::err(demo.summary());

    const std::unique_ptr<AppSettings> settings =
        AppSettings::forDemo(DemoServices::preferencesPath(folder));
    co_await settings->waitUntilLoaded();
    demo.applyTo(*settings);
    if (command == u"check")
        printDemoConnection(demo.connection(), QStringLiteral("this command does"));
    // The code is kept rather than returned at once, so that the services are stopped, and the
    // stop waited for, before the process exits. A command that returns a failure code takes the
    // same way out.
    const int code = co_await runCommand(*settings, command, std::move(arguments));
    co_await demo.stop();
    co_return code;
}

// Needs at least one argument, because first() and takeFirst() require a list that is not empty;
// isCommandLineInvocation rules that case out by returning false for argc below 2. Each refusal
// here returns exitUsage before any settings or services are created.
QCoro::Task<int> dispatch(QStringList arguments)
{
    if (arguments.first() == u"--demo") {
        arguments.removeFirst();
        // With nothing after --demo the command becomes an empty string, which fails the list test
        // below. No suggestion is added then, since even the shortest demo command, check, is five
        // edits away.
        const QString command = arguments.isEmpty() ? QString() : arguments.takeFirst();
        if (!demoCommands.contains(command)) {
            console::err(QStringLiteral("--demo works with the window or with upload, search, "
                                        "verify, status, check and models.")
                         + didYouMean(command, demoCommands));
            co_return exitUsage;
        }
        if (!demoCommandsWithArguments.contains(command) && !arguments.isEmpty()) {
            console::err(QStringLiteral("%1 takes no arguments.").arg(command));
            co_return exitUsage;
        }
        co_return co_await runDemoCommand(command, std::move(arguments));
    }

    const QString command = arguments.takeFirst();
    // Words after help are ignored. Help and version are answered before an AppSettings exists, so
    // they do not depend on the state of the settings.
    if (command == u"--help" || command == u"-h" || command == u"help") {
        console::out(helpText());
        co_return exitSuccess;
    }
    if (command == u"--version") {
        console::out(QStringLiteral("Talvessa ") + QStringLiteral(TALVESSA_VERSION));
        co_return exitSuccess;
    }
    if (!commands.contains(command)) {
        console::err(QStringLiteral("Unknown command '%1'.").arg(command)
                     + didYouMean(command, commands)
                     + QStringLiteral(" Run 'talvessa --help' for the list of commands."));
        co_return exitUsage;
    }
    // The functions behind these two commands take no argument list, so extra words would
    // otherwise be dropped without notice.
    if ((command == u"models" || command == u"check") && !arguments.isEmpty()) {
        console::err(QStringLiteral("%1 takes no arguments.").arg(command));
        co_return exitUsage;
    }
    // serve works without settings and therefore leaves before they are constructed.
    if (command == u"serve")
        co_return co_await runServeCommand(arguments);

    AppSettings settings;
    co_return co_await runCommand(settings, command, std::move(arguments));
}

// The list is taken by value so that it lives in the coroutine frame; the caller's temporary is
// gone after the first suspension. Help, for example, can finish without suspending: without the
// yield it would call exit() before exec() has begun, which has no effect, and the process would
// then wait forever.
QCoro::Task<void> runAndQuit(QStringList arguments)
{
    // Start from the running event loop so exit() reaches it.
    co_await yieldToEventLoop();
    const int code = co_await dispatch(std::move(arguments));
    QCoreApplication::exit(code);
}

} // namespace

// Looks only at the raw words and so needs no application object. "upload" and "--demo check" give
// true, while no arguments, "--demo" alone and "--demo -platform xcb" give false.
bool isCommandLineInvocation(int argc, char** argv)
{
    if (argc < 2)
        return false;
    // Other options starting with '-' go to the window: the toolkit's own
    // (-platform ...), checked by windowStartProblem().
    const char* first = argv[1];
    // --demo alone, or followed by the toolkit's options, opens the window on
    // the demo services.
    if (std::strcmp(first, "--demo") == 0)
        return argc > 2 && argv[2][0] != '-';
    // A first word without a leading dash counts as a command even when it is unknown, so a typing
    // error reaches dispatch and its suggestion instead of opening the window.
    return first[0] != '-' || std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0
           || std::strcmp(first, "--version") == 0;
}

int runCommandLine(int argc, char** argv)
{
    // The core application class needs no display, so commands also run in a plain terminal
    // session or a script.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Talvessa"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TALVESSA_VERSION));
    // The returned task need not be kept: a QCoro task starts at once and goes on after its handle
    // is destroyed. It suspends at its first step, continues inside exec(), and the code it passes
    // to exit() becomes the result of exec().
    runAndQuit(QCoreApplication::arguments().mid(1));
    return QCoreApplication::exec();
}

// The only place marker is %1, filled with the name of the password setting so that the help
// agrees with the key config accepts. New text must not contain another percent sign followed by a
// digit, because arg() would treat it as a marker too.
QString helpText()
{
    // At most 80 columns a line, for a terminal of the classic width.
    return QStringLiteral(
               "Usage: talvessa [--demo] [COMMAND [ARGUMENTS]]\n"
               "Without a command Talvessa opens its window. With --demo it first starts a\n"
               "private MariaDB server and the built-in embedder for the life of the process\n"
               "and uses them instead of your own settings (the commands and the window); its\n"
               "data lives in $XDG_DATA_HOME/talvessa/demo.\n"
               "\n"
               "Commands:\n"
               "  upload <Quora|Curricula|RAG> [--resources DIR] [--password-stdin] [--fast]\n"
               "         [--resume] [--swap]\n"
               "                     upload one demo data set, as \"Start Upload\" does\n"
               "  search <Quora|Curricula|RAG> \"TEXT\" [-k N] [--json] [--map FILE.svg]\n"
               "         [--password-stdin]\n"
               "                     show the k rows (default 5) closest to TEXT, by cosine\n"
               "                     similarity (-1 to 1, higher is closer)\n"
               "  verify <Quora|Curricula|RAG> [--sample N] [--resources DIR] [--json]\n"
               "         [--password-stdin]\n"
               "                     check that the table serves search; exit 0 when every\n"
               "                     check passes, else 1\n"
               "  status [Quora|Curricula|RAG] [--password-stdin]\n"
               "                     show what each table holds and its last upload runs\n"
               "  models             list the embedding models of the Ollama server\n"
               "  check              test the database connection and the Ollama server\n"
               "  config [KEY [VALUE]]\n"
               "                     show every setting, show one, or change one\n"
               "  config --complete  exit with 0 when an upload could start with the\n"
               "                     settings, else 1\n"
               "  config %1 --stdin\n"
               "                     store the database password read from standard input\n"
               "  serve [--port N] [--host ADDRESS]\n"
               "                     answer Ollama's embedding API with the built-in lexical\n"
               "                     model (default 127.0.0.1:11434)\n"
               "  help, --help       show this help\n"
               "  --version          show the version\n"
               "\n"
               "Options of upload:\n"
               "  --resources DIR    take the data-set files and PDFs from DIR\n"
               "  --password-stdin   read the database password for this run from standard\n"
               "                     input; nothing is stored\n"
               "  --fast             upload this run in fast mode, whatever upload_mode says:\n"
               "                     32 texts per request through api/embed, two requests at\n"
               "                     a time, 32 rows per transaction; the vectors are those of\n"
               "                     api/embed (unit length)\n"
               "  --resume           continue an interrupted upload after the rows the table\n"
               "                     holds, when the file, model and column type are the same\n"
               "  --swap             fill a new table beside the old one and put it in its\n"
               "                     place only once it is whole, whatever upload_replace says\n"
               "\n"
               "Options of search:\n"
               "  -k N               show the N closest rows (1 to 1000)\n"
               "  --json             print one JSON array: rank, similarity, the matched text\n"
               "                     and the row's columns\n"
               "  --map FILE.svg     also draw the table's vectors on their first two\n"
               "                     principal components, the query and its results\n"
               "                     highlighted\n"
               "\n"
               "Options of verify:\n"
               "  --sample N         embed N rows spread over the table again (default 20)\n"
               "  --resources DIR    count the records of the data set in DIR\n"
               "  --json             print the report as one JSON object\n"
               "\n"
               "Options of serve (it runs until interrupted, then exits with 0):\n"
               "  --port N           listen on port N; 0 takes a free port\n"
               "  --host ADDRESS     listen on this IP address instead of 127.0.0.1 (0.0.0.0\n"
               "                     lets other machines in)\n"
               "\n"
               "Exit codes: 0 success, 1 failure, 2 usage error or incomplete settings,\n"
               "130 interrupted.")
        .arg(settingkeys::name(SettingKey::mysqlPassword));
}

} // namespace talvessa
