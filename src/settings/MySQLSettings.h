#pragma once

#include "database/MySQLConnectionSettings.h"
#include "database/TlsPolicy.h"
#include "database/VectorDialect.h"
#include "settings/ReplaceMode.h"
#include "settings/UploadMode.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

namespace talvessa {

class CredentialStore;
class PreferenceStore;

// Where the database server is reached and with which account, and how
// uploads write to it. The four plain values, the vector dialect and the
// upload mode live in the preference store, the
// password in the credential store, under the keys and with the defaults of
// settings/SettingKeys; every assignment is written at once, and observers
// hear of it only when the value changed. Main thread only.
class MySQLSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString host READ host WRITE setHost NOTIFY hostChanged)
    Q_PROPERTY(qint64 port READ port WRITE setPort NOTIFY portChanged)
    Q_PROPERTY(QString database READ database WRITE setDatabase NOTIFY databaseChanged)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY usernameChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(talvessa::VectorDialect vectorDialect READ vectorDialect WRITE setVectorDialect
                   NOTIFY vectorDialectChanged)
    Q_PROPERTY(talvessa::TlsMode tlsMode READ tlsMode WRITE setTlsMode NOTIFY tlsModeChanged)
    Q_PROPERTY(QString tlsCaFile READ tlsCaFile WRITE setTlsCaFile NOTIFY tlsCaFileChanged)
    Q_PROPERTY(talvessa::UploadMode uploadMode READ uploadMode WRITE setUploadMode NOTIFY
                   uploadModeChanged)
    Q_PROPERTY(bool configured READ isConfigured NOTIFY isConfiguredChanged)

public:
    // Reads the stored values; the password is read from the credential store
    // afterwards, asynchronously (see waitUntilLoaded). Both stores must
    // outlive this object.
    MySQLSettings(PreferenceStore& store, CredentialStore& credentials, QObject* parent = nullptr);
    ~MySQLSettings() override;

    QString host() const { return m_host; }
    qint64 port() const { return m_port; }
    QString database() const { return m_database; }
    QString username() const { return m_username; }
    QString password() const { return m_password; }
    VectorDialect vectorDialect() const { return m_vectorDialect; }
    TlsMode tlsMode() const { return m_tls.mode; }
    QString tlsCaFile() const { return m_tls.caFile; }
    UploadMode uploadMode() const { return m_uploadMode; }
    ReplaceMode replaceMode() const { return m_replaceMode; }

    void setHost(const QString& host);
    void setPort(qint64 port);
    void setDatabase(const QString& database);
    void setUsername(const QString& username);
    // Keeps the password and writes it to the credential store; after the
    // store confirms, the legacy preference key is removed.
    void setPassword(const QString& password);
    void setVectorDialect(VectorDialect dialect);
    void setTlsMode(TlsMode mode);
    // A PEM file of certificate authorities trusted besides the system store;
    // kept as given, read when a connection is opened.
    void setTlsCaFile(const QString& file);
    void setUploadMode(UploadMode mode);
    void setReplaceMode(ReplaceMode mode);

    // Sets the password in memory for this run only: nothing is stored and
    // the credential store and the legacy key are left alone.
    void usePasswordForThisRun(const QString& password);

    // No setting of this object that an upload needs is missing (see
    // settings/SettingKeys); nothing is trimmed.
    bool isConfigured() const;

    MySQLConnectionSettings connectionSettings() const;

    // A credential-store write started by setPassword has not finished yet
    // (passwordWriteFinished tells when one does).
    bool isWritingPassword() const { return m_passwordWrites > 0; }

    // True once the password has been read from the credential store.
    bool isLoaded() const { return m_loaded; }
    QCoro::Task<void> waitUntilLoaded();

Q_SIGNALS:
    void hostChanged();
    void portChanged();
    void databaseChanged();
    void usernameChanged();
    void passwordChanged();
    void vectorDialectChanged();
    void tlsModeChanged();
    void tlsCaFileChanged();
    void uploadModeChanged();
    void replaceModeChanged();
    void isConfiguredChanged();
    void loaded();
    // After each credential-store write started by setPassword.
    void passwordWriteFinished(bool stored);

private:
    QCoro::Task<void> loadPassword();
    QCoro::Task<void> storePassword(QString password);
    void changePassword(const QString& password);
    template <typename Apply>
    void updateConfigured(Apply apply);

    PreferenceStore& m_store;
    CredentialStore& m_credentials;
    QString m_host;
    qint64 m_port = 0;
    QString m_database;
    QString m_username;
    QString m_password;
    VectorDialect m_vectorDialect = VectorDialect::automatic;
    TlsPolicy m_tls;
    UploadMode m_uploadMode = UploadMode::exact;
    ReplaceMode m_replaceMode = ReplaceMode::clear;
    bool m_loaded = false;
    int m_passwordWrites = 0;
    // Set by an assignment before the stored password arrived; the stored
    // value must then not overwrite it.
    bool m_passwordAssigned = false;
    // The credential store's text when it could not be read and no password
    // is known otherwise.
    QString m_passwordReadFailure;
};

} // namespace talvessa
