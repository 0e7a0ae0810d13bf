#pragma once

#include <QString>

#include <optional>

namespace talvessa::test {

// The private services that tests/support/with-test-services starts (scripts/test
// runs every test through it), as its environment variables describe them.
// Tests that need a service and do not find it fail with `problem`; they
// never skip.
struct TestServers {
    // The MariaDB server without TLS.
    QString host;     // TALVESSA_TEST_MYSQL_HOST (127.0.0.1)
    qint64 port = 0;  // TALVESSA_TEST_MYSQL_PORT
    QString username; // TALVESSA_TEST_MYSQL_USER, may create and drop databases
    QString password; // TALVESSA_TEST_MYSQL_PASSWORD
    // The MariaDB server with TLS, same account. Its certificate is issued by
    // the test CA for tlsHost.
    QString tlsHost;    // TALVESSA_TEST_MYSQL_TLS_HOST (localhost)
    qint64 tlsPort = 0; // TALVESSA_TEST_MYSQL_TLS_PORT
    QString caFile;     // TALVESSA_TEST_MYSQL_CA_FILE, the test CA's certificate (PEM)
    // The script that starts and stops one more private server
    // ("start DIR USER PASSWORD" prints the port, "stop DIR").
    QString serverScript; // TALVESSA_TEST_MARIADB_SERVER

    // Reads the environment; on failure returns nothing and sets `problem`.
    static std::optional<TestServers> fromEnvironment(QString& problem);
};

// True when a private Secret Service (gnome-keyring) runs on this process's
// session bus, so a test may write to it; otherwise false with `problem`.
// Tests never use the user's own keyring.
bool privateKeyringRunning(QString& problem);

// True when no Secret Service can answer this process because its session
// bus leads nowhere: DBUS_SESSION_BUS_ADDRESS is a unix:path= that does not
// exist, as tests/CMakeLists.txt sets it for the tests without a keyring.
// Otherwise false with `problem`: unset, the D-Bus library could start a bus
// of its own, and a test run by hand would reach the real keyring.
bool sessionBusLeadsNowhere(QString& problem);

} // namespace talvessa::test
