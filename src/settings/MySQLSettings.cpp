/*
 * Keeps the database and upload settings in memory and in step with their stores. The constructor
 * reads the plain values at once and starts loadPassword(), which finishes later and emits
 * loaded(). Setters write to the store first, then change the member and signal only if the value
 * differs. A password set while the stored one is still being read wins, through
 * m_passwordAssigned. The coroutines check after each wait for a store that this object still
 * exists.
 */
#include "settings/MySQLSettings.h"

#include "platform/CredentialStore.h"
#include "platform/PreferenceStore.h"
#include "settings/SettingKeys.h"

#include <QCoro/QCoroSignal>
#include <QPointer>

namespace talvessa {

MySQLSettings::MySQLSettings(PreferenceStore& store, CredentialStore& credentials, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_credentials(credentials)
{
    m_host = settingkeys::read(m_store, SettingKey::mysqlHost).toString();
    m_port = settingkeys::read(m_store, SettingKey::mysqlPort).toLongLong();
    m_database = settingkeys::read(m_store, SettingKey::mysqlDatabase).toString();
    m_username = settingkeys::read(m_store, SettingKey::mysqlUsername).toString();
    const QString dialect = settingkeys::read(m_store, SettingKey::mysqlVectorDialect).toString();
    // An unknown name leaves the member's initial value, here VectorDialect::automatic. The TLS,
    // upload and replace modes below fall back in the same way.
    m_vectorDialect = vectorDialectFromName(dialect).value_or(m_vectorDialect);
    const QString tlsMode = settingkeys::read(m_store, SettingKey::mysqlTls).toString();
    m_tls.mode = tlsModeFromName(tlsMode).value_or(m_tls.mode);
    m_tls.caFile = settingkeys::read(m_store, SettingKey::mysqlTlsCa).toString();
    const QString mode = settingkeys::read(m_store, SettingKey::uploadMode).toString();
    m_uploadMode = uploadModeFromName(mode).value_or(m_uploadMode);
    const QString replace = settingkeys::read(m_store, SettingKey::uploadReplace).toString();
    m_replaceMode = replaceModeFromName(replace).value_or(m_replaceMode);
    loadPassword();
}

MySQLSettings::~MySQLSettings() = default;

QCoro::Task<void> MySQLSettings::loadPassword()
{
    // The object may be destroyed while the read is pending; after the wait, members may be
    // touched only if this pointer is still set.
    QPointer<MySQLSettings> self(this);
    const QString key = settingkeys::name(SettingKey::mysqlPassword);
    const CredentialStore::ReadResult item = co_await m_credentials.read(key);
    if (!self)
        co_return;
    // An assignment made during the read is newer than the stored password, so the result is
    // ignored, but loaded() is still emitted for those waiting.
    if (!m_passwordAssigned) {
        // A store that cannot be read counts as holding no item.
        if (item.status == CredentialStore::ReadResult::Status::found)
            changePassword(item.text);
        else
            changePassword(settingkeys::read(m_store, SettingKey::mysqlPassword).toString());
        // Said when the server then refuses the missing password.
        const bool legacy = m_store.contains(key);
        // The failure is kept only if the preference store has no password entry either. An item
        // that is simply absent is no failure.
        if (item.status == CredentialStore::ReadResult::Status::unavailable && !legacy)
            m_passwordReadFailure =
                item.errorText.isEmpty() ? QStringLiteral("unavailable") : item.errorText;
    }
    // Set before the signal, so that whoever reacts to loaded() already sees isLoaded() as true.
    m_loaded = true;
    Q_EMIT loaded();
}

QCoro::Task<void> MySQLSettings::waitUntilLoaded()
{
    // loaded() is emitted once, so waiting for it after the fact would never end.
    if (m_loaded)
        co_return;
    co_await qCoro(this, &MySQLSettings::loaded);
}

template <typename Apply>
void MySQLSettings::updateConfigured(Apply apply)
{
    // The change has to happen inside apply(), between the two checks. Changing the host from one
    // usable value to another then emits nothing here, while filling the last gap does.
    const bool before = isConfigured();
    apply();
    if (isConfigured() != before)
        Q_EMIT isConfiguredChanged();
}

void MySQLSettings::setHost(const QString& host)
{
    // Written before the comparison, because the current value may be a default that was never
    // stored.
    settingkeys::write(m_store, SettingKey::mysqlHost, host);
    if (host == m_host)
        return;
    updateConfigured([&] { m_host = host; });
    Q_EMIT hostChanged();
}

void MySQLSettings::setPort(qint64 port)
{
    settingkeys::write(m_store, SettingKey::mysqlPort, port);
    if (port == m_port)
        return;
    updateConfigured([&] { m_port = port; });
    Q_EMIT portChanged();
}

void MySQLSettings::setDatabase(const QString& database)
{
    settingkeys::write(m_store, SettingKey::mysqlDatabase, database);
    if (database == m_database)
        return;
    updateConfigured([&] { m_database = database; });
    Q_EMIT databaseChanged();
}

void MySQLSettings::setUsername(const QString& username)
{
    settingkeys::write(m_store, SettingKey::mysqlUsername, username);
    if (username == m_username)
        return;
    updateConfigured([&] { m_username = username; });
    Q_EMIT usernameChanged();
}

void MySQLSettings::setPassword(const QString& password)
{
    // Set before anything else, so that a loadPassword() still waiting cannot put the old password
    // back.
    m_passwordAssigned = true;
    m_passwordReadFailure.clear();
    changePassword(password);
    // Counted before the write starts, since the write may finish within the call and count down
    // again.
    ++m_passwordWrites;
    storePassword(password);
}

void MySQLSettings::usePasswordForThisRun(const QString& password)
{
    m_passwordAssigned = true;
    m_passwordReadFailure.clear();
    changePassword(password);
}

void MySQLSettings::changePassword(const QString& password)
{
    if (password == m_password)
        return;
    m_password = password;
    Q_EMIT passwordChanged();
}

// The password is taken by value because the coroutine can outlive the caller's string.
QCoro::Task<void> MySQLSettings::storePassword(QString password)
{
    QPointer<MySQLSettings> self(this);
    const QString key = settingkeys::name(SettingKey::mysqlPassword);
    const bool stored = co_await m_credentials.write(key, password);
    if (!self)
        co_return;
    // The plain-text copy goes only once the store holds the password; after
    // a failed write the password stays in memory for this run.
    if (stored && m_store.contains(key))
        m_store.remove(key);
    // Lowered before the signal, so a slot sees the right state. After two quick setPassword()
    // calls the count is 2; the first finish leaves 1, and isWritingPassword() stays true until
    // the second.
    --m_passwordWrites;
    Q_EMIT passwordWriteFinished(stored);
}

void MySQLSettings::setVectorDialect(VectorDialect dialect)
{
    settingkeys::write(m_store, SettingKey::mysqlVectorDialect, vectorDialectName(dialect));
    if (dialect == m_vectorDialect)
        return;
    m_vectorDialect = dialect;
    Q_EMIT vectorDialectChanged();
}

void MySQLSettings::setTlsMode(TlsMode mode)
{
    settingkeys::write(m_store, SettingKey::mysqlTls, tlsModeName(mode));
    if (mode == m_tls.mode)
        return;
    m_tls.mode = mode;
    Q_EMIT tlsModeChanged();
}

void MySQLSettings::setTlsCaFile(const QString& file)
{
    settingkeys::write(m_store, SettingKey::mysqlTlsCa, file);
    if (file == m_tls.caFile)
        return;
    m_tls.caFile = file;
    Q_EMIT tlsCaFileChanged();
}

void MySQLSettings::setUploadMode(UploadMode mode)
{
    // The mode is stored by name, so reordering the enumerators does not change what a stored
    // preference means.
    settingkeys::write(m_store, SettingKey::uploadMode, uploadModeName(mode));
    if (mode == m_uploadMode)
        return;
    m_uploadMode = mode;
    Q_EMIT uploadModeChanged();
}

void MySQLSettings::setReplaceMode(ReplaceMode mode)
{
    settingkeys::write(m_store, SettingKey::uploadReplace, replaceModeName(mode));
    if (mode == m_replaceMode)
        return;
    m_replaceMode = mode;
    Q_EMIT replaceModeChanged();
}

bool MySQLSettings::isConfigured() const
{
    return settingkeys::missingForUpload(*this).isEmpty();
}

MySQLConnectionSettings MySQLSettings::connectionSettings() const
{
    // The values are passed by position, so their order must match MySQLConnectionSettings. The
    // read failure goes along so that a refused login can be explained.
    return {m_host,     m_port,          m_database, m_username,
            m_password, m_vectorDialect, m_tls,      m_passwordReadFailure};
}

} // namespace talvessa
