/*
 * Converts between replace modes and their stored names; reading goes through replaceModeName(),
 * so both directions share one spelling.
 */
#include "settings/ReplaceMode.h"

namespace talvessa {

QString replaceModeName(ReplaceMode mode)
{
    return mode == ReplaceMode::swap ? QStringLiteral("swap") : QStringLiteral("clear");
}

std::optional<ReplaceMode> replaceModeFromName(const QString& name)
{
    // A new mode must be added here, or its stored name is not recognised.
    for (ReplaceMode mode : {ReplaceMode::clear, ReplaceMode::swap}) {
        if (name == replaceModeName(mode))
            return mode;
    }
    return std::nullopt;
}

QStringList replaceModeNames()
{
    return {replaceModeName(ReplaceMode::clear), replaceModeName(ReplaceMode::swap)};
}

} // namespace talvessa
