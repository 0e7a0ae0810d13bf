/*
 * Converts upload modes to their stored names and back, with uploadModeName as the one place where
 * the spelling is decided.
 */
#include "settings/UploadMode.h"

namespace talvessa {

QString uploadModeName(UploadMode mode)
{
    switch (mode) {
    case UploadMode::exact:
        return QStringLiteral("exact");
    case UploadMode::fast:
        return QStringLiteral("fast");
    }
    return QStringLiteral("exact");
}

std::optional<UploadMode> uploadModeFromName(const QString& name)
{
    // A new enumerator must be added to this list and to uploadModeNames, or its name will not be
    // recognised or offered.
    for (UploadMode mode : {UploadMode::exact, UploadMode::fast}) {
        if (name == uploadModeName(mode))
            return mode;
    }
    return std::nullopt;
}

QStringList uploadModeNames()
{
    return {uploadModeName(UploadMode::exact), uploadModeName(UploadMode::fast)};
}

} // namespace talvessa
