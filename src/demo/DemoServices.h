#pragma once

#include "demo/DemoConnection.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <memory>

namespace talvessa {

class AppSettings;
class DemoDatabase;
class OllamaCompatibleServer;

// What `talvessa --demo` runs for the life of the process: the private demo
// database and the built-in embedder on a free 127.0.0.1 port. Main thread.
//
//   DemoServices demo;
//   co_await demo.start(); // throws DemoError
//   auto settings = AppSettings::forDemo(DemoServices::preferencesPath(folder));
//   demo.applyTo(*settings);
class DemoServices : public QObject {
    Q_OBJECT

public:
    // The database keeps its data in `folder`.
    explicit DemoServices(const QString& folder, QObject* parent = nullptr);
    // Stops both services (see DemoDatabase's destructor).
    ~DemoServices() override;

    DemoServices(const DemoServices&) = delete;
    DemoServices& operator=(const DemoServices&) = delete;

    DemoDatabase& database() { return *m_database; }

    // Starts the database, then the embedder; throws DemoError. On failure
    // nothing is left running.
    QCoro::Task<void> start();
    QCoro::Task<void> stop();
    bool isRunning() const;

    quint16 embedderPort() const;
    // The file holding the demo account's password (mode 0600).
    QString passwordFilePath() const;
    // The password file of the demo folder `folder`.
    static QString passwordPath(const QString& folder);
    // The demo's own preference file in `folder`: what the user chose for the
    // demo (upload mode, data folder) is kept there from run to run.
    static QString preferencesPath(const QString& folder);
    // For example "Demo: MariaDB 10.11 on 127.0.0.1:41234, built-in lexical embedder".
    QString summary() const;

    // Where the running services answer, with the password.
    DemoConnection connection() const;
    // Fills demo settings (AppSettings::forDemo) with the running services.
    void applyTo(AppSettings& settings) const;

    // "10.11" from "10.11.6-MariaDB-0+deb12u1"; the text itself when unreadable.
    static QString shortVersion(const QString& serverVersion);

private:
    std::unique_ptr<DemoDatabase> m_database;
    std::unique_ptr<OllamaCompatibleServer> m_embedder;
};

} // namespace talvessa
