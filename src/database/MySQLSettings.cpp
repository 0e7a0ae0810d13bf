/*
 * Loads the server settings from two stores and keeps the in-memory copies in step with them. The
 * constructor fills the plain values at once and starts an asynchronous password read, which ends
 * with loaded(). Setters of plain values write to the preference store first, then stop if the
 * value is unchanged. A password changes in memory first and is written afterwards, while
 * m_passwordAssigned keeps the pending read from overwriting it.
 */
#include "database/MySQLSettings.h"

#include "platform/CredentialStore.h"
#include "platform/PreferenceStore.h"

#include <QCoro/QCoroSignal>
#include <QPointer>

namespace talvessa {

MySQLSettings::MySQLSettings(PreferenceStore& store, CredentialStore& credentials, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_credentials(credentials)
{
    m_host = m_store.string(hostKey).value_or(QStringLiteral("localhost"));
    m_port = m_store.integer(portKey);
    // A stored 0 is replaced by 3306 here, but a negative port is kept and leaves isConfigured()
    // false.
    if (m_port == 0)
        m_port = defaultPort;
    m_database = m_store.string(databaseKey).value_or(QString());
    m_username = m_store.string(usernameKey).value_or(QString());
    if (const auto name = m_store.string(vectorDialectKey))
        m_vectorDialect = vectorDialectFromName(*name).value_or(VectorDialect::f32);
    if (const auto name = m_store.string(uploadModeKey))
        m_uploadMode = uploadModeFromName(*name).value_or(UploadMode::exact);
    // Not awaited, since a constructor cannot suspend; callers that need the password await
    // waitUntilLoaded().
    loadPassword();
}

MySQLSettings::~MySQLSettings() = default;

QCoro::Task<void> MySQLSettings::loadPassword()
{
    // The object may be destroyed while the read is pending, so no member is touched after the
    // await until this pointer is tested.
    QPointer<MySQLSettings> self(this);
    const CredentialStore::ReadResult item = co_await m_credentials.read(passwordKey);
    if (!self)
        co_return;
    // Going through changePassword rather than setPassword means nothing is written here: a
    // password found under the legacy key stays there until a later setPassword succeeds.
    if (!m_passwordAssigned) {
        // A store that cannot be read counts as holding no item.
        if (item.status == CredentialStore::ReadResult::Status::found)
            changePassword(item.text);
        else
            changePassword(m_store.string(passwordKey).value_or(QString()));
    }
    // Set before the signal, so a slot that asks isLoaded() or calls waitUntilLoaded() does not
    // wait for a signal that has already gone out.
    m_loaded = true;
    Q_EMIT loaded();
}

QCoro::Task<void> MySQLSettings::waitUntilLoaded()
{
    if (m_loaded)
        co_return;
    co_await qCoro(this, &MySQLSettings::loaded);
}

// Compares isConfigured() around the change, so isConfiguredChanged comes only when the answer
// flips, and before the setter's own signal. Going from host "a" to "b" emits nothing here; going
// from "a" to "" does.
template <typename Apply>
void MySQLSettings::updateConfigured(Apply apply)
{
    const bool before = isConfigured();
    apply();
    if (isConfigured() != before)
        Q_EMIT isConfiguredChanged();
}

void MySQLSettings::setHost(const QString& host)
{
    // Written before the comparison so that assigning the default "localhost" still stores it when
    // the key was absent.
    m_store.setString(hostKey, host);
    if (host == m_host)
        return;
    updateConfigured([&] { m_host = host; });
    Q_EMIT hostChanged();
}

void MySQLSettings::setPort(qint64 port)
{
    m_store.setInteger(portKey, port);
    if (port == m_port)
        return;
    updateConfigured([&] { m_port = port; });
    Q_EMIT portChanged();
}

void MySQLSettings::setDatabase(const QString& database)
{
    m_store.setString(databaseKey, database);
    if (database == m_database)
        return;
    updateConfigured([&] { m_database = database; });
    Q_EMIT databaseChanged();
}

void MySQLSettings::setUsername(const QString& username)
{
    m_store.setString(usernameKey, username);
    if (username == m_username)
        return;
    updateConfigured([&] { m_username = username; });
    Q_EMIT usernameChanged();
}

void MySQLSettings::setPassword(const QString& password)
{
    // Must precede the write, whose await may let a pending loadPassword finish first.
    m_passwordAssigned = true;
    changePassword(password);
    storePassword(password);
}

void MySQLSettings::usePasswordForThisRun(const QString& password)
{
    m_passwordAssigned = true;
    changePassword(password);
}

void MySQLSettings::changePassword(const QString& password)
{
    if (password == m_password)
        return;
    m_password = password;
    Q_EMIT passwordChanged();
}

// Takes the password by value because the coroutine can outlive the caller's string.
QCoro::Task<void> MySQLSettings::storePassword(QString password)
{
    QPointer<MySQLSettings> self(this);
    const bool stored = co_await m_credentials.write(passwordKey, password);
    if (!self)
        co_return;
    // The plain-text copy goes only once the store holds the password; after
    // a failed write the password stays in memory for this run.
    if (stored && m_store.contains(passwordKey))
        m_store.remove(passwordKey);
    Q_EMIT passwordWriteFinished(stored);
}

void MySQLSettings::setVectorDialect(VectorDialect dialect)
{
    m_store.setString(vectorDialectKey, vectorDialectName(dialect));
    if (dialect == m_vectorDialect)
        return;
    m_vectorDialect = dialect;
    Q_EMIT vectorDialectChanged();
}

void MySQLSettings::setUploadMode(UploadMode mode)
{
    m_store.setString(uploadModeKey, uploadModeName(mode));
    if (mode == m_uploadMode)
        return;
    m_uploadMode = mode;
    Q_EMIT uploadModeChanged();
}

bool MySQLSettings::isConfigured() const
{
    return !m_host.isEmpty() && m_port > 0 && !m_database.isEmpty() && !m_username.isEmpty();
}

MySQLConnectionSettings MySQLSettings::connectionSettings() const
{
    // Filled by position: the order must follow the struct's members, as swapped strings would
    // still compile.
    return {m_host, m_port, m_database, m_username, m_password, m_vectorDialect};
}

} // namespace talvessa
