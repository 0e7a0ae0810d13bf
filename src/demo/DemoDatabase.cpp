#include "demo/DemoDatabase.h"

#include "demo/DemoError.h"
#include "platform/ProcessList.h"
#include "platform/ProcessTreeGuard.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QHostAddress>
#include <QLockFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <mysql.h>

#include <errmsg.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <functional>
#include <mutex>
#include <vector>

Q_LOGGING_CATEGORY(lcDemo, "talvessa.demo", QtWarningMsg)

namespace talvessa {

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

const QString demoHost = QStringLiteral("127.0.0.1");
const QString demoUser = QStringLiteral("talvessa");
const QString demoDatabaseName = QStringLiteral("demo");
// Ports are probed free and then handed to the server; another program may
// take one in between.
constexpr int portAttempts = 5;
constexpr milliseconds pollInterval(100);
// How long a killed process may take to disappear.
constexpr milliseconds killWait(5000);
// sun_path holds 108 bytes including the final NUL.
constexpr qsizetype maxSocketPathBytes = 107;
constexpr int logTailLines = 15;

DemoError closedWhileStarting()
{
    return DemoError::startFailed(QStringLiteral("the demo was closed while it started"));
}

void ensureAlive(const QPointer<DemoDatabase>& self)
{
    if (!self)
        throw closedWhileStarting();
}

int clampedMilliseconds(milliseconds duration)
{
    return static_cast<int>(
        std::clamp<milliseconds::rep>(duration.count(), 0, milliseconds::rep{24} * 3600 * 1000));
}

QString secondsText(milliseconds duration)
{
    return QString::number(static_cast<double>(duration.count()) / 1000.0, 'g', 3)
           + QStringLiteral(" s");
}

QString osUserName()
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return qEnvironmentVariable("USER");
}

QString findTool(const QString& name, const QStringList& searchPaths)
{
    if (!searchPaths.isEmpty())
        return QStandardPaths::findExecutable(name, searchPaths);
    QString onPath = QStandardPaths::findExecutable(name);
    if (!onPath.isEmpty())
        return onPath;
    // A normal user's PATH often lacks the sbin folders, where mariadbd lives.
    return QStandardPaths::findExecutable(
        name,
        {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin"), QStringLiteral("/sbin")});
}

// The file's text from byte `offset` on (from the start when it has shrunk
// since), at most its last 64 KiB.
QString fileText(const QString& path, qint64 offset = 0)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const qint64 size = file.size();
    if (offset > size)
        offset = 0;
    file.seek(std::max(offset, size - qint64{64} * 1024));
    return QString::fromUtf8(file.readAll());
}

QString lastLines(const QString& text, int count = logTailLines)
{
    QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    if (lines.size() > count)
        lines = lines.mid(lines.size() - count);
    return lines.join(u'\n');
}

QString withLogTail(const QString& message, const QString& logPath, const QString& text)
{
    const QString tail = lastLines(text);
    if (tail.isEmpty())
        return message + QStringLiteral(" (") + logPath + QStringLiteral(" is empty)");
    return message + QStringLiteral(". Last lines of ") + logPath + QStringLiteral(":\n") + tail;
}

void signalAll(const QList<qint64>& pids, int signal)
{
    for (qint64 pid : pids)
        ::kill(static_cast<pid_t>(pid), signal);
}

QCoro::Task<void> waitUntil(std::function<bool()> done, milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (!done() && Clock::now() < deadline)
        co_await QCoro::sleepFor(pollInterval);
}

quint16 freeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

bool portWasTaken(const QString& log)
{
    return log.contains(QLatin1String("Address already in use"))
           || log.contains(QLatin1String("another server running on port"));
}

QString newPassword()
{
    // 128 bits from the operating system's generator, as hex so that the
    // password needs no quoting anywhere.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(words), sizeof(words)).toHex());
}

// Ours are 32 hex digits; one set by hand is kept when it is printable ASCII
// without blanks (the account is set to it at every start).
bool usablePassword(const QString& password)
{
    return !password.isEmpty() && password.size() <= 256
           && std::all_of(password.begin(), password.end(),
                          [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7f; });
}

// What one attempt on the administrator's socket found.
struct AdminResult {
    enum class Status { notReady, ready, failed };
    Status status = Status::notReady;
    QString text; // the server's version when ready, the client's words otherwise
};

void initialiseClientLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

// Runs on a pool thread: connects through the socket as the operating-system
// user (unix_socket authentication, no password) and makes sure the demo
// database and its account exist with `password`. Done at every start, so a
// lost password file or an interrupted first start is repaired.
AdminResult prepareAccount(const QByteArray& socket, const QByteArray& osUser,
                           const QString& password)
{
    initialiseClientLibrary();
    AdminResult result;
    MYSQL* mysql = mysql_init(nullptr);
    if (!mysql) {
        result.status = AdminResult::Status::failed;
        result.text = QStringLiteral("out of memory");
        return result;
    }
    unsigned int protocol = MYSQL_PROTOCOL_SOCKET;
    unsigned int connectTimeout = 5;
    unsigned int ioTimeout = 20;
    mysql_optionsv(mysql, MYSQL_OPT_PROTOCOL, &protocol);
    mysql_optionsv(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout);
    mysql_optionsv(mysql, MYSQL_OPT_READ_TIMEOUT, &ioTimeout);
    mysql_optionsv(mysql, MYSQL_OPT_WRITE_TIMEOUT, &ioTimeout);
    mysql_optionsv(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");

    const auto fail = [&](AdminResult::Status status) {
        result.status = status;
        result.text = QString::fromUtf8(mysql_error(mysql)) + QStringLiteral(" (")
                      + QString::number(mysql_errno(mysql)) + QLatin1Char(')');
        mysql_close(mysql);
        return result;
    };

    if (!mysql_real_connect(mysql, "localhost", osUser.constData(), nullptr, nullptr, 0,
                            socket.constData(), 0)) {
        // Until the server listens its socket is missing or refuses.
        switch (mysql_errno(mysql)) {
        case CR_CONNECTION_ERROR:
        case CR_SERVER_LOST:
        case CR_SERVER_GONE_ERROR:
            return fail(AdminResult::Status::notReady);
        default:
            return fail(AdminResult::Status::failed);
        }
    }

    const QByteArray passwordBytes = password.toUtf8();
    QByteArray escaped(passwordBytes.size() * 2 + 1, '\0');
    escaped.resize(static_cast<qsizetype>(
        mysql_real_escape_string(mysql, escaped.data(), passwordBytes.constData(),
                                 static_cast<unsigned long>(passwordBytes.size()))));
    const QByteArray account = "'" + demoUser.toUtf8() + "'@'" + demoHost.toUtf8() + "'";
    const QByteArray database = "`" + demoDatabaseName.toUtf8() + "`";
    const QList<QByteArray> statements{
        "CREATE DATABASE IF NOT EXISTS " + database
            + " CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci",
        "CREATE USER IF NOT EXISTS " + account + " IDENTIFIED BY '" + escaped + "'",
        "ALTER USER " + account + " IDENTIFIED BY '" + escaped + "'",
        "GRANT ALL PRIVILEGES ON " + database + ".* TO " + account,
    };
    for (const QByteArray& statement : statements) {
        if (mysql_real_query(mysql, statement.constData(),
                             static_cast<unsigned long>(statement.size()))
            != 0)
            return fail(AdminResult::Status::failed);
    }

    const QByteArray versionQuery = "SELECT VERSION()";
    if (mysql_real_query(mysql, versionQuery.constData(),
                         static_cast<unsigned long>(versionQuery.size()))
        != 0)
        return fail(AdminResult::Status::failed);
    MYSQL_RES* rows = mysql_store_result(mysql);
    if (!rows)
        return fail(AdminResult::Status::failed);
    if (MYSQL_ROW row = mysql_fetch_row(rows); row && row[0])
        result.text = QString::fromUtf8(row[0]);
    mysql_free_result(rows);
    mysql_close(mysql);
    result.status = AdminResult::Status::ready;
    return result;
}

} // namespace

DemoDatabase::DemoDatabase(const QString& folder, QObject* parent)
    : QObject(parent)
    , m_folder(QDir::cleanPath(QDir(folder).absolutePath()))
    , m_clientPool(std::make_unique<QThreadPool>())
{
    // The client library's calls run here rather than on the global pool, so
    // their thread ends with this object, not after the client library's
    // own clean-up at exit.
    m_clientPool->setMaxThreadCount(1);
}

DemoDatabase::~DemoDatabase()
{
    // No event loop to wait in here: wait for the child directly.
    if (m_server && m_server->state() != QProcess::NotRunning) {
        m_server->terminate();
        if (!m_server->waitForFinished(clampedMilliseconds(m_timeouts.stop))) {
            qCWarning(lcDemo) << "the demo server did not stop in time; killing it";
            m_server->kill();
            m_server->waitForFinished(clampedMilliseconds(killWait));
        }
    }
    dropServer();
    releaseFolder();
    m_clientPool->waitForDone();
}

QString DemoDatabase::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/talvessa/demo");
}

void DemoDatabase::setSearchPaths(QStringList folders)
{
    m_searchPaths = std::move(folders);
}

void DemoDatabase::setTimeouts(Timeouts timeouts)
{
    m_timeouts = timeouts;
}

bool DemoDatabase::isRunning() const
{
    return m_ready && m_server && m_server->state() == QProcess::Running;
}

QString DemoDatabase::host() const
{
    return demoHost;
}

QString DemoDatabase::user() const
{
    return demoUser;
}

QString DemoDatabase::databaseName() const
{
    return demoDatabaseName;
}

VectorDialect DemoDatabase::vectorDialect() const
{
    return hasVectorColumns() ? VectorDialect::mariadb : VectorDialect::json;
}

MySQLConnectionSettings DemoDatabase::connectionSettings() const
{
    MySQLConnectionSettings settings;
    settings.host = host();
    settings.port = m_port;
    settings.database = databaseName();
    settings.username = user();
    settings.password = m_password;
    settings.vectorDialect = vectorDialect();
    return settings;
}

qint64 DemoDatabase::serverProcessId() const
{
    return m_server ? m_server->processId() : 0;
}

bool DemoDatabase::versionHasVectorColumns(const QString& version)
{
    static const QRegularExpression pattern(QStringLiteral("^(?:5\\.5\\.5-)?(\\d+)\\.(\\d+)"));
    const QRegularExpressionMatch match = pattern.match(version);
    if (!match.hasMatch())
        return false;
    const int major = match.captured(1).toInt();
    const int minor = match.captured(2).toInt();
    return major > 11 || (major == 11 && minor >= 7);
}

QString DemoDatabase::dataPath() const
{
    return m_folder + QStringLiteral("/data");
}

QString DemoDatabase::stagingPath() const
{
    return m_folder + QStringLiteral("/data.new");
}

// Servers sharing /tmp can trip over each other's temporary table files.
QString DemoDatabase::temporaryPath() const
{
    QString path = m_folder + QStringLiteral("/tmp");
    QDir().mkpath(path);
    return path;
}

QString DemoDatabase::logPath() const
{
    return m_folder + QStringLiteral("/error.log");
}

DemoDatabase::Tools DemoDatabase::findTools() const
{
    Tools tools;
    tools.server = findTool(QStringLiteral("mariadbd"), m_searchPaths);
    tools.installer = findTool(QStringLiteral("mariadb-install-db"), m_searchPaths);
    if (tools.server.isEmpty() || tools.installer.isEmpty())
        throw DemoError::serverMissing();
    return tools;
}

void DemoDatabase::takeFolder()
{
    const QFileInfo info(m_folder);
    if (!info.exists()) {
        // Made private from the start: the password file lives here.
        if (!QDir().mkpath(info.absolutePath())
            || !QDir().mkdir(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            throw DemoError::folderUnusable(m_folder, QStringLiteral("cannot be created"));
    } else if (!info.isDir()) {
        throw DemoError::folderUnusable(m_folder, QStringLiteral("is not a folder"));
    }
    QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QString lockPath = m_folder + QStringLiteral("/demo.lock");
    auto lock = std::make_unique<QLockFile>(lockPath);
    // Stale only when its process is gone, never by age: a demo may run for days.
    lock->setStaleLockTime(0);
    bool locked = lock->tryLock(0);
    if (!locked && lock->error() == QLockFile::LockFailedError) {
        qint64 holder = 0;
        QString hostName;
        QString application;
        // A lock that names no process (empty, or not a lock file at all) is
        // stale, unless it was made a moment ago and may still be written.
        const bool unreadable = !lock->getLockInfo(&holder, &hostName, &application);
        const QDateTime written = QFileInfo(lockPath).lastModified();
        if (unreadable && written.isValid() && written.secsTo(QDateTime::currentDateTime()) > 2
            && lock->removeStaleLockFile())
            locked = lock->tryLock(0);
        else
            throw DemoError::alreadyRunning(holder, lockPath);
    }
    if (!locked) {
        if (lock->error() == QLockFile::LockFailedError)
            throw DemoError::alreadyRunning(0, lockPath);
        throw DemoError::folderUnusable(m_folder, QStringLiteral("cannot write its lock file"));
    }
    m_lock = std::move(lock);
}

void DemoDatabase::releaseFolder()
{
    m_ready = false;
    m_socketDir.reset();
    m_socketPath.clear();
    if (m_lock) {
        m_lock->unlock();
        m_lock.reset();
    }
}

QCoro::Task<void> DemoDatabase::start()
{
    if (isRunning())
        co_return;
    if (m_starting)
        throw DemoError::startFailed(QStringLiteral("a start is already under way"));
    QPointer<DemoDatabase> self(this);
    const Tools tools = findTools();
    if (m_server) // ended by itself since the last start
        co_await stopServer();
    ensureAlive(self);
    if (!m_lock)
        takeFolder();

    m_starting = true;
    std::exception_ptr failure;
    try {
        co_await settleEarlierServers();
        ensureAlive(self);
        if (!QFileInfo::exists(dataPath() + QStringLiteral("/mysql"))) {
            co_await installData(tools);
            ensureAlive(self);
        }
        loadPassword();
        chooseSocketPath();
        bool up = false;
        for (int attempt = 0; attempt < portAttempts && !up; ++attempt) {
            const quint16 port = freeLoopbackPort();
            if (port == 0)
                throw DemoError::startFailed(QStringLiteral("no free port on 127.0.0.1"));
            up = co_await launchServer(tools, port);
            ensureAlive(self);
        }
        if (!up)
            throw DemoError::startFailed(
                QStringLiteral("every port tried on 127.0.0.1 was taken by another program"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        throw closedWhileStarting();
    m_starting = false;
    if (failure) {
        co_await stopServer();
        if (self)
            releaseFolder();
        std::rethrow_exception(failure);
    }
    m_ready = true;
    qCInfo(lcDemo) << "demo server" << m_serverVersion << "on" << demoHost << m_port;
}

void DemoDatabase::dropServer()
{
    if (m_serverGuard)
        m_serverGuard->release();
    m_serverGuard.reset();
    m_server.reset();
}

QCoro::Task<void> DemoDatabase::stop()
{
    QPointer<DemoDatabase> self(this);
    co_await stopServer();
    if (self)
        releaseFolder();
}

QCoro::Task<void> DemoDatabase::stopServer()
{
    QPointer<DemoDatabase> self(this);
    m_ready = false;
    m_port = 0;
    if (!m_server)
        co_return;
    std::function<bool()> ended = [self] {
        return !self || !self->m_server || self->m_server->state() == QProcess::NotRunning;
    };
    if (!ended()) {
        m_server->terminate();
        co_await waitUntil(ended, m_timeouts.stop);
        if (!self)
            co_return;
        if (!ended()) {
            qCWarning(lcDemo) << "the demo server did not stop in time; killing it";
            m_server->kill();
            co_await waitUntil(ended, killWait);
            if (!self)
                co_return;
        }
    }
    dropServer();
}

// A server whose demo process was killed gets SIGTERM from the kernel, but may
// still be shutting down when the next demo starts on the same data; so may
// the pipeline of an interrupted first start. The lock is ours, so whatever
// still runs on this folder's data is left over from an earlier demo.
QCoro::Task<void> DemoDatabase::settleEarlierServers()
{
    QPointer<DemoDatabase> self(this);
    const QList<QByteArray> markers{
        "--datadir=" + QFile::encodeName(dataPath()),
        "--datadir=" + QFile::encodeName(stagingPath()),
    };
    const QList<qint64> earlier = processesWithArgument(markers);
    if (earlier.isEmpty())
        co_return;
    qCInfo(lcDemo) << "earlier demo server processes" << earlier << "still run; stopping them";
    std::function<bool()> gone = [self, markers] {
        return !self || processesWithArgument(markers).isEmpty();
    };
    signalAll(earlier, SIGTERM);
    co_await waitUntil(gone, m_timeouts.stop);
    ensureAlive(self);
    if (!gone()) {
        signalAll(processesWithArgument(markers), SIGKILL);
        co_await waitUntil(gone, killWait);
        ensureAlive(self);
    }
    if (const QList<qint64> left = processesWithArgument(markers); !left.isEmpty())
        throw DemoError::startFailed(
            QStringLiteral("an earlier demo server (process %1) does not stop").arg(left.first()));
}

QCoro::Task<void> DemoDatabase::installData(Tools tools)
{
    QPointer<DemoDatabase> self(this);
    const QString data = dataPath();
    // An empty leftover is harmless; anything else may be the user's data.
    if (QFileInfo::exists(data) && !QDir().rmdir(data))
        throw DemoError::folderUnusable(
            data, QStringLiteral("holds files but no MariaDB system tables; move it away to "
                                 "start afresh"));
    // Made under another name and renamed when complete, so that an
    // interrupted first start is simply done again.
    const QString staging = stagingPath();
    if (!QDir(staging).removeRecursively())
        throw DemoError::folderUnusable(staging, QStringLiteral("cannot be removed"));
    const QString logFile = m_folder + QStringLiteral("/install.log");

    const QString osUser = osUserName();
    QStringList arguments{
        QStringLiteral("--no-defaults"),
        QStringLiteral("--datadir=") + staging,
        QStringLiteral("--tmpdir=") + temporaryPath(),
        QStringLiteral("--auth-root-authentication-method=socket"),
        QStringLiteral("--auth-root-socket-user=") + osUser,
        QStringLiteral("--skip-test-db"),
        QStringLiteral("--skip-name-resolve"),
        // The rest goes to the bootstrap server as it is.
        QStringLiteral("--innodb-buffer-pool-size=32M"),
        QStringLiteral("--innodb-log-file-size=16M"),
    };
    // The bootstrap server refuses root without a user. The installer's own
    // --user would also change the owner of the system's PAM helper folder,
    // so the short form goes to the server directly.
    if (::geteuid() == 0)
        arguments << QStringLiteral("-u") + osUser;

    // The installer is a script whose bootstrap server is its child: the
    // guard ends them all should this process die, however it dies. Both
    // belong to this frame, so they go also when this object goes first;
    // the guard, declared last, goes first and kills what still runs.
    const std::shared_ptr<QProcess> installer(new QProcess, [](QProcess* process) {
        // Killed by the guard by now, if it still ran; reaped here.
        process->kill();
        process->waitForFinished(clampedMilliseconds(killWait));
        delete process;
    });
    ProcessTreeGuard guard;
    if (!guard.isActive())
        throw DemoError::installFailed(
            QStringLiteral("/bin/sh, which guards mariadb-install-db, could not be started"));
    installer->setProgram(tools.installer);
    installer->setArguments(arguments);
    installer->setStandardInputFile(QProcess::nullDevice());
    installer->setProcessChannelMode(QProcess::MergedChannels);
    installer->setStandardOutputFile(logFile, QIODevice::Truncate);
    guard.adopt(*installer);
    qCInfo(lcDemo) << "making the demo data folder with" << tools.installer << arguments;
    installer->start();

    const milliseconds limit = m_timeouts.install;
    std::function<bool()> ended = [installer, self] {
        return !self || installer->state() == QProcess::NotRunning;
    };
    co_await waitUntil(ended, limit);
    ensureAlive(self);
    if (!ended()) {
        guard.killTree();
        co_await waitUntil(ended, killWait);
        ensureAlive(self);
        throw DemoError::installFailed(withLogTail(
            QStringLiteral("mariadb-install-db did not finish within ") + secondsText(limit),
            logFile, fileText(logFile)));
    }
    guard.release();
    if (installer->error() == QProcess::FailedToStart)
        throw DemoError::installFailed(tools.installer + QStringLiteral(": ")
                                       + installer->errorString());
    if (installer->exitStatus() != QProcess::NormalExit || installer->exitCode() != 0)
        throw DemoError::installFailed(withLogTail(
            QStringLiteral("mariadb-install-db failed (exit code %1)").arg(installer->exitCode()),
            logFile, fileText(logFile)));
    if (!QDir().rename(staging, data))
        throw DemoError::folderUnusable(data, QStringLiteral("cannot be created"));
}

void DemoDatabase::loadPassword()
{
    const QString path = m_folder + QStringLiteral("/password");
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
                                              | QFile::ReadOther | QFile::WriteOther
                                              | QFile::ExeOther;
            if (file.permissions().testAnyFlags(others))
                file.setPermissions(ownerOnly);
            const QString stored = QString::fromUtf8(file.readAll()).trimmed();
            if (usablePassword(stored)) {
                m_password = stored;
                return;
            }
            qCWarning(lcDemo) << "the demo password file is unreadable; making a new password";
        }
    }

    // A new password: the account is set to it at every start, so the file is
    // the only thing to write. Never readable by others, not even briefly.
    const QString password = newPassword();
    const QString staging = path + QStringLiteral(".new");
    QFile::remove(staging);
    QFile file(staging);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnly))
        throw DemoError::folderUnusable(staging, file.errorString());
    const QByteArray bytes = password.toLatin1() + '\n';
    const bool written =
        file.write(bytes) == bytes.size() && file.flush() && ::fsync(file.handle()) == 0;
    file.close();
    if (!written
        || ::rename(QFile::encodeName(staging).constData(), QFile::encodeName(path).constData())
               != 0) {
        QFile::remove(staging);
        throw DemoError::folderUnusable(path, QStringLiteral("cannot be written"));
    }
    m_password = password;
}

void DemoDatabase::chooseSocketPath()
{
    m_socketDir.reset();
    const QString inFolder = m_folder + QStringLiteral("/mariadbd.sock");
    if (QFile::encodeName(inFolder).size() <= maxSocketPathBytes) {
        m_socketPath = inFolder;
        return;
    }
    // Too long a folder for a Unix socket: a private folder with a short path.
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (base.isEmpty() || !QFileInfo(base).isDir())
        base = QDir::tempPath();
    auto socketDir =
        std::make_unique<QTemporaryDir>(base + QStringLiteral("/talvessa-demo-XXXXXX"));
    if (!socketDir->isValid())
        throw DemoError::folderUnusable(base, socketDir->errorString());
    const QString socket = socketDir->path() + QStringLiteral("/mariadbd.sock");
    if (QFile::encodeName(socket).size() > maxSocketPathBytes)
        throw DemoError::folderUnusable(socket, QStringLiteral("too long for a Unix socket"));
    m_socketDir = std::move(socketDir);
    m_socketPath = socket;
}

QCoro::Task<bool> DemoDatabase::launchServer(Tools tools, quint16 port)
{
    QPointer<DemoDatabase> self(this);
    const QString osUser = osUserName();
    const QString log = logPath();
    const QStringList arguments{
        QStringLiteral("--no-defaults"),
        // Refused as root without it; a harmless note otherwise.
        QStringLiteral("--user=") + osUser,
        QStringLiteral("--datadir=") + dataPath(),
        QStringLiteral("--tmpdir=") + temporaryPath(),
        QStringLiteral("--socket=") + m_socketPath,
        QStringLiteral("--pid-file=") + m_folder + QStringLiteral("/mariadbd.pid"),
        QStringLiteral("--log-error=") + log,
        QStringLiteral("--bind-address=127.0.0.1"),
        QStringLiteral("--port=") + QString::number(port),
        QStringLiteral("--skip-name-resolve"),
        // Loopback only: the uploader speaks plain text to a server without TLS.
        QStringLiteral("--skip-ssl"),
        QStringLiteral("--character-set-server=utf8mb4"),
        QStringLiteral("--collation-server=utf8mb4_unicode_ci"),
        QStringLiteral("--innodb-buffer-pool-size=32M"),
        QStringLiteral("--innodb-log-file-size=16M"),
        QStringLiteral("--key-buffer-size=1M"),
        QStringLiteral("--aria-pagecache-buffer-size=8M"),
        QStringLiteral("--max-connections=50"),
    };

    m_server = std::make_unique<QProcess>();
    m_server->setProgram(tools.server);
    m_server->setArguments(arguments);
    m_server->setStandardInputFile(QProcess::nullDevice());
    m_server->setProcessChannelMode(QProcess::MergedChannels);
    m_server->setStandardOutputFile(m_folder + QStringLiteral("/server.log"), QIODevice::Append);
    // Asked to stop, then killed, should this process die without stopping
    // it; a Ctrl+C in the terminal reaches the application only, which
    // stops it in order.
    m_serverGuard = std::make_unique<ProcessTreeGuard>();
    if (!m_serverGuard->isActive())
        throw DemoError::startFailed(
            QStringLiteral("/bin/sh, which guards mariadbd, could not be started"));
    m_serverGuard->adopt(*m_server);
    m_port = port;
    const qint64 logOffset = QFileInfo(log).size();
    qCInfo(lcDemo) << "starting" << tools.server << arguments;
    m_server->start();

    const auto deadline = Clock::now() + m_timeouts.start;
    const milliseconds limit = m_timeouts.start;
    const QByteArray socket = QFile::encodeName(m_socketPath);
    const QByteArray user = osUser.toUtf8();
    const QString password = m_password;
    while (true) {
        if (m_server->state() == QProcess::NotRunning) {
            if (m_server->error() == QProcess::FailedToStart)
                throw DemoError::startFailed(tools.server + QStringLiteral(": ")
                                             + m_server->errorString());
            const QString text = fileText(log, logOffset);
            if (portWasTaken(text)) {
                qCInfo(lcDemo) << "port" << port << "was taken; trying another";
                dropServer();
                co_return false;
            }
            throw DemoError::startFailed(withLogTail(
                QStringLiteral("mariadbd ended with exit code %1").arg(m_server->exitCode()), log,
                text));
        }
        QFuture<AdminResult> attempt =
            QtConcurrent::run(m_clientPool.get(), prepareAccount, socket, user, password);
        const AdminResult result = co_await attempt;
        ensureAlive(self);
        if (result.status == AdminResult::Status::ready) {
            m_serverVersion = result.text;
            co_return true;
        }
        if (result.status == AdminResult::Status::failed)
            throw DemoError::accountFailed(result.text);
        if (Clock::now() >= deadline)
            throw DemoError::startFailed(
                withLogTail(QStringLiteral("mariadbd did not answer on its socket within ")
                                + secondsText(limit),
                            log, fileText(log, logOffset)));
        co_await QCoro::sleepFor(pollInterval);
        ensureAlive(self);
    }
}

} // namespace talvessa
