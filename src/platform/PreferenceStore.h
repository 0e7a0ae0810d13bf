#pragma once

#include <QString>

#include <memory>
#include <optional>

class QSettings;

namespace talvessa {

// The per-user preference store: an INI file read and written through
// QSettings. Every write is flushed at once so another process sees it.
// A file that exists but cannot be read is never written over: it may hold
// the user's settings, and defaults in its place would lose them.
class PreferenceStore {
public:
    // The user's own store under the XDG config folder.
    PreferenceStore();
    // A store in the given file (tests use a temporary folder).
    explicit PreferenceStore(const QString& filePath);
    ~PreferenceStore();

    PreferenceStore(const PreferenceStore&) = delete;
    PreferenceStore& operator=(const PreferenceStore&) = delete;

    QString filePath() const;

    // Why the file could not be read (the defaults are used meanwhile), or
    // empty when it was read or does not exist yet.
    QString readProblem() const { return m_readProblem; }
    // Why a change could not be saved, or empty when every change was.
    QString writeProblem() const { return m_writeProblem; }

    // The stored text, or nothing when the key is absent.
    std::optional<QString> string(const QString& key) const;
    // The stored whole number; 0 when the key is absent or holds no number.
    qint64 integer(const QString& key) const;
    bool contains(const QString& key) const;

    void setString(const QString& key, const QString& value);
    void setInteger(const QString& key, qint64 value);
    void remove(const QString& key);

private:
    void checkRead();
    bool refuseChange();
    void save();

    std::unique_ptr<QSettings> m_settings;
    QString m_readProblem;
    QString m_writeProblem;
};

} // namespace talvessa
