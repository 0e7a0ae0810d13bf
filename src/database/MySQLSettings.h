#pragma once

#include "database/MySQLConnectionSettings.h"
#include "database/UploadMode.h"
#include "database/VectorDialect.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

namespace talvessa {

class CredentialStore;
class PreferenceStore;

// Where the database server is reached and with which account, and how
// uploads write to it. The four plain values, the vector dialect and the
// upload mode live in the preference store, the
// password in the credential store; every assignment is written at once,
// and observers hear of it only when the value changed. Main thread only.
class MySQLSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString host READ host WRITE setHost NOTIFY hostChanged)
    Q_PROPERTY(qint64 port READ port WRITE setPort NOTIFY portChanged)
    Q_PROPERTY(QString database READ database WRITE setDatabase NOTIFY databaseChanged)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY usernameChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(talvessa::VectorDialect vectorDialect READ vectorDialect WRITE setVectorDialect
                   NOTIFY vectorDialectChanged)
    Q_PROPERTY(talvessa::UploadMode uploadMode READ uploadMode WRITE setUploadMode NOTIFY
                   uploadModeChanged)
    Q_PROPERTY(bool configured READ isConfigured NOTIFY isConfiguredChanged)

public:
    static inline const QString hostKey = QStringLiteral("mysql_host");
    static inline const QString portKey = QStringLiteral("mysql_port");
    static inline const QString databaseKey = QStringLiteral("mysql_database");
    static inline const QString usernameKey = QStringLiteral("mysql_username");
    // The credential-store key, and the preference key of earlier builds that
    // kept the password in plain text.
    static inline const QString passwordKey = QStringLiteral("mysql_password");
    static inline const QString vectorDialectKey = QStringLiteral("mysql_vector_dialect");
    static inline const QString uploadModeKey = QStringLiteral("upload_mode");

    static constexpr qint64 defaultPort = 3306;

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
    UploadMode uploadMode() const { return m_uploadMode; }

    void setHost(const QString& host);
    void setPort(qint64 port);
    void setDatabase(const QString& database);
    void setUsername(const QString& username);
    // Keeps the password and writes it to the credential store; after the
    // store confirms, the legacy preference key is removed.
    void setPassword(const QString& password);
    void setVectorDialect(VectorDialect dialect);
    void setUploadMode(UploadMode mode);

    // Sets the password in memory for this run only: nothing is stored and
    // the credential store and the legacy key are left alone.
    void usePasswordForThisRun(const QString& password);

    // Host, database and user name not empty and port above 0; the password
    // is not tested and nothing is trimmed.
    bool isConfigured() const;

    MySQLConnectionSettings connectionSettings() const;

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
    void uploadModeChanged();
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
    qint64 m_port = defaultPort;
    QString m_database;
    QString m_username;
    QString m_password;
    VectorDialect m_vectorDialect = VectorDialect::f32;
    UploadMode m_uploadMode = UploadMode::exact;
    bool m_loaded = false;
    // Set by an assignment before the stored password arrived; the stored
    // value must then not overwrite it.
    bool m_passwordAssigned = false;
};

} // namespace talvessa
