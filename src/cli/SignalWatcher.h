#pragma once

#include <QObject>

class QSocketNotifier;

namespace talvessa {

// Turns SIGINT and SIGTERM into a Qt signal delivered on the main thread.
// Only one watcher may exist at a time.
class SignalWatcher : public QObject {
    Q_OBJECT

public:
    explicit SignalWatcher(QObject* parent = nullptr);
    ~SignalWatcher() override;

Q_SIGNALS:
    void interrupted(int signalNumber);

private:
    void readSignal();

    QSocketNotifier* m_notifier = nullptr;
};

} // namespace talvessa
