#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace talvessa {

// Whether a database connection may end up in plain text.
enum class TlsMode {
    preferred, // verified TLS when the server offers it, plain text otherwise
    required,  // a server that offers no TLS is refused
};

// "preferred" or "required", as stored and typed.
QString tlsModeName(TlsMode mode);
QStringList tlsModeNames();
std::optional<TlsMode> tlsModeFromName(const QString& name);

// How a connection treats TLS: the mode and a PEM file of certificate
// authorities trusted besides the system store (empty: the system store only).
struct TlsPolicy {
    TlsMode mode = TlsMode::preferred;
    QString caFile;

    friend bool operator==(const TlsPolicy&, const TlsPolicy&) = default;
};

} // namespace talvessa
