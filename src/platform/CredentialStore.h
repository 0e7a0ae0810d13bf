#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

#include <memory>

namespace talvessa {

// The platform's credential store (Secret Service on Linux, Keychain on macOS,
// Credential Manager on Windows) through QtKeychain. Items are identified by
// the service name and a key. Every operation runs without blocking the
// calling thread, which needs a running event loop.
class CredentialStore {
public:
    struct ReadResult {
        enum class Status {
            found,       // the item exists; text holds its value
            noItem,      // the store works but holds no such item
            unavailable, // the store could not be asked (no Secret Service, locked, denied)
        };
        Status status = Status::noItem;
        QString text;
        QString errorText; // the store's own description when unavailable
    };

    explicit CredentialStore(QString serviceName = QStringLiteral("Talvessa"));

    // A store that keeps its items in memory for the life of this object and
    // never asks the platform's store (the demo's settings use one).
    static CredentialStore inMemory();
    bool isInMemory() const { return m_memory != nullptr; }

    QString serviceName() const { return m_serviceName; }

    // Why the platform's store cannot be reached at all, before asking it
    // (on Linux: no D-Bus session bus, where asking would start a bus of
    // its own with no Secret Service on it and wait for it in vain); empty
    // when it may be asked.
    static QString unreachableReason();

    // Reads the item's text. Never throws.
    QCoro::Task<ReadResult> read(QString key) const;
    // Creates the item or replaces its text; true when the store confirmed it.
    QCoro::Task<bool> write(QString key, QString text) const;
    // Removes the item; true when it is gone (also when there was none).
    QCoro::Task<bool> remove(QString key) const;

private:
    QString m_serviceName;
    // Set for an in-memory store; shared by copies.
    std::shared_ptr<QHash<QString, QString>> m_memory;
};

} // namespace talvessa
