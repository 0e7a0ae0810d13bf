#pragma once

#include "platform/Error.h"

#include <QString>

namespace talvessa {

// Failures of the private demo database server.
class DemoError : public Error {
public:
    enum class Kind {
        serverMissing,  // mariadbd or mariadb-install-db is not installed
        alreadyRunning, // another process holds the demo folder; processId() says which
        folderUnusable, // the demo folder cannot be created, locked or written
        installFailed,  // the first-start data folder could not be made
        startFailed,    // the server did not come up, or went away
        accountFailed,  // the demo account could not be set up
        embedderFailed, // the built-in embedder could not listen
    };

    static DemoError serverMissing();
    // `lockFile`: the lock that says so, named in the text when given.
    static DemoError alreadyRunning(qint64 processId, QString lockFile = {});
    static DemoError folderUnusable(const QString& path, const QString& reason);
    static DemoError installFailed(QString detail);
    static DemoError startFailed(QString detail);
    static DemoError accountFailed(QString detail);
    static DemoError embedderFailed(QString detail);

    Kind kind() const { return m_kind; }
    // The holder of the demo folder for alreadyRunning, 0 when unknown.
    qint64 processId() const { return m_processId; }
    // What went wrong, with the server's own words where it gave some.
    QString detail() const { return m_detail; }
    QString errorDescription() const override;

private:
    DemoError(Kind kind, QString detail, qint64 processId = 0);

    Kind m_kind;
    QString m_detail;
    qint64 m_processId;
};

} // namespace talvessa
