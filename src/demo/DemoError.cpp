/*
 * Builds the errors that stop a demo and turns each into one sentence for the user. The static
 * factories are the only way to make one from outside, because the constructor is private; each
 * fixes the kind and packs what it knows into a single detail string, and alreadyRunning() adds a
 * process id. errorDescription() later switches on the kind and puts fixed wording in front of
 * that detail, or works it into the sentence.
 */
#include "demo/DemoError.h"

namespace talvessa {

DemoError::DemoError(Kind kind, QString detail, qint64 processId)
    : m_kind(kind)
    , m_detail(std::move(detail))
    , m_processId(processId)
{}

DemoError DemoError::serverMissing()
{
    return DemoError(Kind::serverMissing, QString());
}

DemoError DemoError::alreadyRunning(qint64 processId, QString lockFile)
{
    return DemoError(Kind::alreadyRunning, std::move(lockFile), processId);
}

DemoError DemoError::folderUnusable(const QString& path, const QString& reason)
{
    // Path and reason are joined here, so detail() returns both as one text and neither can be
    // read back separately.
    return DemoError(Kind::folderUnusable, path + QStringLiteral(": ") + reason);
}

DemoError DemoError::installFailed(QString detail)
{
    return DemoError(Kind::installFailed, std::move(detail));
}

DemoError DemoError::startFailed(QString detail)
{
    return DemoError(Kind::startFailed, std::move(detail));
}

DemoError DemoError::accountFailed(QString detail)
{
    return DemoError(Kind::accountFailed, std::move(detail));
}

DemoError DemoError::embedderFailed(QString detail)
{
    return DemoError(Kind::embedderFailed, std::move(detail));
}

QString DemoError::errorDescription() const
{
    switch (m_kind) {
    case Kind::serverMissing:
        return QStringLiteral("The demo needs the MariaDB server (on Debian: apt install "
                              "mariadb-server)");
    case Kind::alreadyRunning: {
        // Both facts are optional. Process 4211 with lock file /d/lock gives "(process 4211, lock
        // file /d/lock)"; an id of 0 and an empty path give the sentence without brackets.
        QStringList known;
        if (m_processId > 0)
            known << QStringLiteral("process %1").arg(m_processId);
        if (!m_detail.isEmpty())
            known << QStringLiteral("lock file %1").arg(m_detail);
        if (known.isEmpty())
            return QStringLiteral("Another Talvessa demo is already running; close it first.");
        return QStringLiteral("Another Talvessa demo is already running (%1); close it first.")
            .arg(known.join(QStringLiteral(", ")));
    }
    case Kind::folderUnusable:
        return QStringLiteral("The demo folder cannot be used: ") + m_detail;
    case Kind::installFailed:
        return QStringLiteral("Could not prepare the demo database: ") + m_detail;
    case Kind::startFailed:
        return QStringLiteral("The demo database server did not start: ") + m_detail;
    case Kind::accountFailed:
        return QStringLiteral("Could not set up the demo database account: ") + m_detail;
    case Kind::embedderFailed:
        return QStringLiteral("The built-in embedder could not start: ") + m_detail;
    }
    // Reached only by a value outside the enumerators. The switch has no default label, which lets
    // the compiler warn when a new kind lacks a text.
    return QString();
}

} // namespace talvessa
