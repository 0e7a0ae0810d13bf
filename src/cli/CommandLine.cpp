#include "cli/CommandLine.h"

#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ExitCode.h"
#include "workflow/AppSettings.h"
#include "workflow/EventLoopYield.h"

#include <QCoreApplication>

#include <cstring>

namespace talvessa {

namespace {

const QStringList commands{QStringLiteral("upload"), QStringLiteral("models"),
                           QStringLiteral("check"), QStringLiteral("config"),
                           QStringLiteral("serve")};

QCoro::Task<int> dispatch(QStringList arguments)
{
    const QString command = arguments.takeFirst();
    if (command == u"--help" || command == u"-h") {
        console::out(helpText());
        co_return exitSuccess;
    }
    if (command == u"--version") {
        console::out(QStringLiteral("Talvessa ") + QStringLiteral(TALVESSA_VERSION));
        co_return exitSuccess;
    }
    if (!commands.contains(command)) {
        console::err(QStringLiteral("Unknown command '%1'. Run 'talvessa --help' for the "
                                    "list of commands.")
                         .arg(command));
        co_return exitUsage;
    }
    if ((command == u"models" || command == u"check") && !arguments.isEmpty()) {
        console::err(QStringLiteral("%1 takes no arguments.").arg(command));
        co_return exitUsage;
    }
    if (command == u"serve")
        co_return co_await runServeCommand(arguments);

    AppSettings settings;
    if (command == u"upload")
        co_return co_await runUploadCommand(settings, arguments);
    if (command == u"models")
        co_return co_await runModelsCommand(settings);
    if (command == u"check")
        co_return co_await runCheckCommand(settings);
    co_return co_await runConfigCommand(settings, arguments);
}

QCoro::Task<void> runAndQuit(QStringList arguments)
{
    // Start from the running event loop so exit() reaches it.
    co_await yieldToEventLoop();
    const int code = co_await dispatch(std::move(arguments));
    QCoreApplication::exit(code);
}

} // namespace

bool isCommandLineInvocation(int argc, char** argv)
{
    if (argc < 2)
        return false;
    // Other options starting with '-' belong to the window toolkit (-platform ...).
    const char* first = argv[1];
    return first[0] != '-' || std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0
           || std::strcmp(first, "--version") == 0;
}

int runCommandLine(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Talvessa"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TALVESSA_VERSION));
    runAndQuit(QCoreApplication::arguments().mid(1));
    return QCoreApplication::exec();
}

QString helpText()
{
    return QStringLiteral(
        "Usage: talvessa [COMMAND [ARGUMENTS]]\n"
        "Without a command Talvessa opens its window.\n"
        "\n"
        "Commands:\n"
        "  upload <Quora|Curricula|RAG> [--resources DIR] [--password-stdin]  upload one demo "
        "data set, as \"Start Upload\" does\n"
        "  models                         list the embedding models of the Ollama server\n"
        "  check                          test the database connection and the Ollama server\n"
        "  config [KEY [VALUE]]           show every setting, show one, or change one\n"
        "  config mysql_password --stdin  store the database password read from standard input\n"
        "  serve [--port N] [--host ADDRESS]  answer Ollama's embedding API with the built-in "
        "lexical model (default 127.0.0.1:11434)\n"
        "  --help                         show this help\n"
        "  --version                      show the version\n"
        "\n"
        "Options of upload:\n"
        "  --resources DIR   take the data-set files and PDFs from DIR\n"
        "  --password-stdin  read the database password for this run from standard input; "
        "nothing is stored\n"
        "\n"
        "Options of serve (it runs until interrupted, then exits with 0):\n"
        "  --port N          listen on port N; 0 takes a free port\n"
        "  --host ADDRESS    listen on this IP address instead of 127.0.0.1 (0.0.0.0 lets other "
        "machines in)\n"
        "\n"
        "Exit codes: 0 success, 1 failure, 2 usage error or incomplete settings, 130 interrupted.");
}

} // namespace talvessa
