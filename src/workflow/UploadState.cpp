/*
 * Builds upload states and words them for display. Each factory sets only the fields its kind uses
 * and leaves the rest at their defaults, so two states compare equal exactly when their kind and
 * shown values match.
 */
#include "workflow/UploadState.h"

namespace talvessa {

UploadState UploadState::uploading(qint64 current, qint64 total)
{
    UploadState state;
    state.m_kind = Kind::uploading;
    state.m_current = current;
    state.m_total = total;
    return state;
}

UploadState UploadState::completed(qint64 count)
{
    UploadState state;
    state.m_kind = Kind::completed;
    state.m_current = count;
    return state;
}

UploadState UploadState::error(QString message)
{
    UploadState state;
    state.m_kind = Kind::error;
    state.m_message = std::move(message);
    return state;
}

QString UploadState::statusMessage() const
{
    switch (m_kind) {
    case Kind::idle:
        return QStringLiteral("Ready to upload data");
    case Kind::uploading:
        return QStringLiteral("Uploading %1 of %2...").arg(m_current).arg(m_total);
    case Kind::completed:
        return QStringLiteral("Successfully uploaded %1 records").arg(m_current);
    case Kind::error:
        return QStringLiteral("Error: ") + m_message;
    }
    // Each kind returns above. A new kind needs its own case, because reaching this point is
    // undefined behaviour in a release build.
    Q_UNREACHABLE();
    return {};
}

} // namespace talvessa
