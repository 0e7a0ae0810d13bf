#pragma once

#include <QMetaType>
#include <QString>

namespace talvessa {

// The state of the current or last upload, as the main window shows it.
class UploadState {
public:
    enum class Kind { idle, uploading, completed, error };

    UploadState() = default; // idle

    static UploadState idle() { return {}; }
    static UploadState uploading(qint64 current, qint64 total);
    static UploadState completed(qint64 count);
    static UploadState error(QString message);

    Kind kind() const { return m_kind; }
    qint64 current() const { return m_current; }  // uploading
    qint64 total() const { return m_total; }      // uploading
    qint64 count() const { return m_current; }    // completed
    QString message() const { return m_message; } // error

    // The status text under the window's title.
    QString statusMessage() const;

    friend bool operator==(const UploadState&, const UploadState&) = default;

private:
    Kind m_kind = Kind::idle;
    qint64 m_current = 0;
    qint64 m_total = 0;
    QString m_message;
};

} // namespace talvessa

Q_DECLARE_METATYPE(talvessa::UploadState)
