#pragma once

#include "database/MySQLConnectionSettings.h"
#include "database/VectorDialect.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

class QLockFile;
class QProcess;
class QTemporaryDir;
class QThreadPool;

namespace talvessa {

class ProcessTreeGuard;

// A private MariaDB server from the system's own mariadbd, run for the life
// of this object. Its data, the demo account's password (mode 0600), its log
// and a lock file live in one folder, so what was uploaded stays there from
// run to run. The server listens on 127.0.0.1 only, on a port chosen free at
// each start, and on a socket of its own.
//
// While it runs, one process holds the folder; a second one is refused with
// DemoError::alreadyRunning. The server and the first start's installer run
// under a ProcessTreeGuard, so also a killed application leaves nothing
// behind. Call start() from the main thread: the kernel ties the children's
// parent-death signal to the thread that started them.
//
//   DemoDatabase demo(DemoDatabase::defaultFolder());
//   co_await demo.start(); // throws DemoError
//   auto uploader = MySQLUploader::create(demo.connectionSettings());
//   ...
//   co_await demo.stop(); // or let the destructor stop it
class DemoDatabase : public QObject {
    Q_OBJECT

public:
    struct Timeouts {
        // mariadb-install-db making the data folder at the first start.
        std::chrono::milliseconds install = std::chrono::minutes(2);
        // From launching the server until it answers on its socket.
        std::chrono::milliseconds start = std::chrono::seconds(30);
        // From asking the server to stop until it is killed.
        std::chrono::milliseconds stop = std::chrono::seconds(20);
    };

    explicit DemoDatabase(const QString& folder, QObject* parent = nullptr);
    // Stops a running server, blocking for at most the stop timeout plus a
    // few seconds, and lets go of the folder.
    ~DemoDatabase() override;
    DemoDatabase(const DemoDatabase&) = delete;
    DemoDatabase& operator=(const DemoDatabase&) = delete;

    // $XDG_DATA_HOME/talvessa/demo (the generic data location).
    static QString defaultFolder();

    // Folders searched for mariadbd and mariadb-install-db. Empty (the
    // default): PATH, then the sbin folders that a user's PATH often lacks.
    void setSearchPaths(QStringList folders);
    void setTimeouts(Timeouts timeouts);

    // Takes the folder, makes it on first use (data, account, password) and
    // starts the server; completes once the server answers. Throws DemoError;
    // on failure nothing is left running and the folder is let go. Does
    // nothing while the server runs; a second start while one is under way
    // fails.
    QCoro::Task<void> start();
    // Stops the server (SIGTERM, then SIGKILL after the stop timeout) and lets
    // go of the folder. Never fails; harmless when nothing runs.
    QCoro::Task<void> stop();

    // True from a successful start until stop, or until the server ends by
    // itself.
    bool isRunning() const;

    QString folder() const { return m_folder; }
    QString host() const;
    quint16 port() const { return m_port; }
    QString user() const;
    QString password() const { return m_password; }
    QString databaseName() const;
    // The server's own version text, for example "10.11.6-MariaDB-0+deb12u1".
    QString serverVersion() const { return m_serverVersion; }
    // Whether the server knows VECTOR(n) columns (MariaDB 11.7 and later).
    bool hasVectorColumns() const { return versionHasVectorColumns(m_serverVersion); }
    // json before MariaDB 11.7, mariadb from 11.7 on.
    VectorDialect vectorDialect() const;
    // Everything an uploader needs to reach the demo database.
    MySQLConnectionSettings connectionSettings() const;
    // The server's process id while it runs, else 0.
    qint64 serverProcessId() const;
    QString socketPath() const { return m_socketPath; }

    // Whether a server of this version text has VECTOR(n) columns. Accepts
    // the "5.5.5-" prefix that some clients show; false for unreadable text.
    static bool versionHasVectorColumns(const QString& version);

private:
    struct Tools {
        QString server;
        QString installer;
    };

    Tools findTools() const;
    void takeFolder();
    void releaseFolder();
    QCoro::Task<void> settleEarlierServers();
    QCoro::Task<void> installData(Tools tools);
    void loadPassword();
    void chooseSocketPath();
    // True when the server answered; false when its port was taken meanwhile.
    QCoro::Task<bool> launchServer(Tools tools, quint16 port);
    QCoro::Task<void> stopServer();
    // Lets go of a server that has ended.
    void dropServer();
    QString dataPath() const;
    QString stagingPath() const;
    QString temporaryPath() const;
    QString logPath() const;

    const QString m_folder;
    QStringList m_searchPaths;
    Timeouts m_timeouts;

    std::unique_ptr<QThreadPool> m_clientPool;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QTemporaryDir> m_socketDir;
    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<ProcessTreeGuard> m_serverGuard;
    QString m_socketPath;
    QString m_password;
    QString m_serverVersion;
    quint16 m_port = 0;
    bool m_ready = false;
    bool m_starting = false;
};

} // namespace talvessa
