/*
 * Converts TLS modes to and from their stored names; parsing compares with tlsModeName, so it is
 * exact and any other text gives nothing.
 */
#include "database/TlsPolicy.h"

namespace talvessa {

QString tlsModeName(TlsMode mode)
{
    return mode == TlsMode::required ? QStringLiteral("required") : QStringLiteral("preferred");
}

QStringList tlsModeNames()
{
    return {tlsModeName(TlsMode::preferred), tlsModeName(TlsMode::required)};
}

std::optional<TlsMode> tlsModeFromName(const QString& name)
{
    for (TlsMode mode : {TlsMode::preferred, TlsMode::required}) {
        if (name == tlsModeName(mode))
            return mode;
    }
    return std::nullopt;
}

} // namespace talvessa
