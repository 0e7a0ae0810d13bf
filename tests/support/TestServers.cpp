/*
 * Turns the environment variables set up for a test run into checked settings, or into a message
 * that says what is absent. The three functions are independent and share one contract: on success
 * they leave `problem` alone, on failure they fill it and return false or nothing. They read only
 * the environment and, for the bus, the file system, and they contact no service, so success means
 * the variables look right and not that a server answers.
 */
#include "support/TestServers.h"

#include <QByteArray>
#include <QFileInfo>
#include <QStringList>

namespace talvessa::test {

namespace {

const QString howToRun =
    QStringLiteral("; run the tests through tests/support/with-test-services (scripts/test does), "
                   "which starts private MariaDB servers and a private keyring");

} // namespace

std::optional<TestServers> TestServers::fromEnvironment(QString& problem)
{
    // Gathers the name of each variable that fails its check, in reading order, so that one
    // message lists them together: with no host and port "0" it names both.
    QStringList missing;
    const auto text = [&](const char* name) {
        const QString value = qEnvironmentVariable(name);
        if (value.isEmpty())
            missing.append(QString::fromLatin1(name));
        return value;
    };
    const auto number = [&](const char* name) -> qint64 {
        bool ok = false;
        const qint64 value = qEnvironmentVariable(name).toLongLong(&ok);
        // Text that is not a number, zero and negative values count as missing, just like an unset
        // variable.
        if (!ok || value <= 0) {
            missing.append(QString::fromLatin1(name));
            return 0;
        }
        return value;
    };

    TestServers servers;
    servers.host = text("TALVESSA_TEST_MYSQL_HOST");
    servers.port = number("TALVESSA_TEST_MYSQL_PORT");
    servers.username = text("TALVESSA_TEST_MYSQL_USER");
    servers.password = text("TALVESSA_TEST_MYSQL_PASSWORD");
    servers.tlsHost = text("TALVESSA_TEST_MYSQL_TLS_HOST");
    servers.tlsPort = number("TALVESSA_TEST_MYSQL_TLS_PORT");
    servers.caFile = text("TALVESSA_TEST_MYSQL_CA_FILE");
    servers.serverScript = text("TALVESSA_TEST_MARIADB_SERVER");
    if (!missing.isEmpty()) {
        problem = QStringLiteral("The test database servers are not running (missing %1)")
                      .arg(missing.join(QStringLiteral(", ")))
                  + howToRun;
        return std::nullopt;
    }
    return servers;
}

bool privateKeyringRunning(QString& problem)
{
    if (qEnvironmentVariable("TALVESSA_TEST_KEYRING") == QLatin1String("private"))
        return true;
    problem =
        QStringLiteral("No private keyring (TALVESSA_TEST_KEYRING is not \"private\")") + howToRun;
    return false;
}

bool sessionBusLeadsNowhere(QString& problem)
{
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    const QString prefix = QStringLiteral("unix:path=");
    // One plain path: no second address to fall back on, no escaped bytes.
    const bool onePath = address.startsWith(prefix) && !address.contains(u';')
                         && !address.contains(u',') && !address.contains(u'%');
    // The socket file must be absent. An unset variable gives an empty address, which fails the
    // prefix test and so is refused.
    if (onePath && !QFileInfo::exists(address.mid(prefix.size())))
        return true;
    problem = QStringLiteral("DBUS_SESSION_BUS_ADDRESS is \"%1\", not a unix:path= that does not "
                             "exist; run this test through ctest, which sets it")
                  .arg(address);
    return false;
}

} // namespace talvessa::test
