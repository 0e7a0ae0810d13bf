/*
 * Runs the server command: it parses an address and a port, listens there, and then waits until
 * SIGINT or SIGTERM arrives. The waiting coroutine is suspended, so the event loop stays free to
 * handle requests. Bad arguments and a failed listen end the command early, each with its own exit
 * code, while a stop by signal counts as success.
 */
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ExitCode.h"
#include "cli/SignalWatcher.h"
#include "serve/OllamaCompatibleServer.h"

#include <QCoro/QCoroSignal>
#include <QHostAddress>

#include <variant>

namespace talvessa {

namespace {

// The default address is loopback, so other machines can connect only when --host names another
// address.
struct ServeOptions {
    QHostAddress address{QHostAddress::LocalHost};
    quint16 port = OllamaCompatibleServer::defaultPort;
};

// Returns the options, or the usage error text.
std::variant<ServeOptions, QString> parseServeOptions(const QStringList& arguments)
{
    ServeOptions options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == u"--port") {
            if (i + 1 >= arguments.size())
                return QStringLiteral("--port needs a number.");
            // Kept as text as well as a number, for the sign check and the error message.
            const QString text = arguments.at(++i);
            bool ok = false;
            const uint port = text.toUInt(&ok);
            // toUInt() accepts a leading plus sign, so '+80' is refused separately; '70000'
            // converts but is over the limit, and '-1' does not convert at all.
            if (!ok || port > 65535 || text.startsWith(u'+'))
                return QStringLiteral("'%1' is not a port number (0 to 65535; 0 takes a free "
                                      "port).")
                    .arg(text);
            // The range check above means this cast loses nothing.
            options.port = quint16(port);
        } else if (argument == u"--host") {
            if (i + 1 >= arguments.size())
                return QStringLiteral("--host needs an address.");
            const QString text = arguments.at(++i);
            // Only addresses: a name could resolve to anything, even remotely.
            if (text == u"localhost")
                options.address = QHostAddress(QHostAddress::LocalHost);
            else if (!options.address.setAddress(text))
                return QStringLiteral("'%1' is not an IP address.").arg(text);
        } else {
            // Plain words end up here too, as the command takes no positional arguments.
            return QStringLiteral("Unknown option '%1'.").arg(argument);
        }
    }
    return options;
}

} // namespace

QCoro::Task<int> runServeCommand(QStringList arguments)
{
    const auto parsed = parseServeOptions(arguments);
    if (const QString* usageError = std::get_if<QString>(&parsed)) {
        console::err(*usageError);
        co_return exitUsage;
    }
    const ServeOptions options = std::get<ServeOptions>(parsed);

    // Watching from before the start line, so a signal sent after it stops
    // the server cleanly.
    SignalWatcher signals;
    OllamaCompatibleServer server;
    if (!server.listen(options.address, options.port)) {
        // IPv6 addresses contain colons, so brackets set the port apart, as in [::1]:8080.
        const QString where = options.address.protocol() == QAbstractSocket::IPv6Protocol
                                  ? QStringLiteral("[%1]:%2")
                                  : QStringLiteral("%1:%2");
        QString message =
            QStringLiteral("Cannot serve on %1: %2")
                .arg(where.arg(options.address.toString()).arg(options.port), server.errorString());
        if (server.serverError() == QAbstractSocket::AddressInUseError)
            message += QStringLiteral(" (is an Ollama server running there? Choose another "
                                      "port with --port.)");
        console::err(message);
        co_return exitFailure;
    }
    // The address comes from the server and not from the options, where a requested port of 0
    // would still read 0.
    console::out(QStringLiteral("Serving talvessa-lexical on %1").arg(server.baseUrl().toString()));
    // Either signal ends the wait; which one it was makes no difference to the exit code.
    co_await qCoro(&signals, &SignalWatcher::interrupted);
    server.close();
    co_return exitSuccess;
}

} // namespace talvessa
