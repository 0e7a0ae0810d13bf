#pragma once

#include "demo/DemoConnection.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace talvessa {

class DemoServices;

// One demo window per user and demo folder. The window that claims the
// instance listens on a local socket in the user's runtime folder, named
// after the demo folder; a second `talvessa --demo` asks it to come to the
// front instead of opening a window that can only fail, and
// `talvessa --demo check` asks it where its services answer. Main thread.
//
//   DemoInstance instance(folder);
//   if (instance.claim() == DemoInstance::Claim::heldElsewhere)
//       co_await DemoInstance::askToRaise(folder, limit);
class DemoInstance : public QObject {
    Q_OBJECT

public:
    enum class Claim { claimed, heldElsewhere };

    // What the holder of a demo folder answered about its services.
    struct Running {
        enum class State { none, starting, running };
        State state = State::none;
        // Filled when running; the password is read from its file.
        DemoConnection connection;
    };

    explicit DemoInstance(const QString& demoFolder, QObject* parent = nullptr);
    ~DemoInstance() override;

    // The socket for `demoFolder`: $XDG_RUNTIME_DIR/talvessa-demo-<hash>.sock,
    // or the temporary folder with the user id in the name.
    static QString socketPath(const QString& demoFolder);

    // Becomes the instance for the folder unless a live process holds it. A
    // runtime folder that cannot be used only costs the answers: the demo
    // still runs, as claimed.
    Claim claim();
    bool isListening() const;

    // The services whose connection is answered; "starting" while none run.
    void setServices(DemoServices* services);

    // Asks the holder of `demoFolder` to bring its window to the front; true
    // once it has answered within `limit`.
    static QCoro::Task<bool> askToRaise(QString demoFolder, std::chrono::milliseconds limit);
    // Asks the holder of `demoFolder` where its services answer.
    static QCoro::Task<Running> askRunning(QString demoFolder, std::chrono::milliseconds limit);

Q_SIGNALS:
    // Another start of the demo asked for this window.
    void raiseRequested();

private:
    void answer(QLocalSocket* socket);

    const QString m_folder;
    const QString m_socketPath;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
    QPointer<DemoServices> m_services;
};

} // namespace talvessa
