#pragma once

#include <QString>

#include <memory>
#include <optional>

class QSettings;

namespace talvessa {

// The per-user preference store: an INI file read and written through
// QSettings. Every write is flushed at once so another process sees it.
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

    // The stored text, or nothing when the key is absent.
    std::optional<QString> string(const QString& key) const;
    // The stored whole number; 0 when the key is absent or holds no number.
    qint64 integer(const QString& key) const;
    bool contains(const QString& key) const;

    void setString(const QString& key, const QString& value);
    void setInteger(const QString& key, qint64 value);
    void remove(const QString& key);

private:
    std::unique_ptr<QSettings> m_settings;
};

} // namespace talvessa
