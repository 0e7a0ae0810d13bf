#pragma once

#include <QString>

namespace talvessa {

// Whether `host` names a server on its own: a host name, an IPv4 address or
// an IPv6 address in brackets ("[::1]"). Anything else, such as a port or a
// path after the name, would change the URL built around it. Empty counts
// as acceptable: it means not set.
bool isAcceptableOllamaHost(const QString& host);

} // namespace talvessa
