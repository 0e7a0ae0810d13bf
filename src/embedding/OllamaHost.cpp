#include "embedding/OllamaHost.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

namespace talvessa {

namespace {

bool isHostName(const QString& host)
{
    // Names with letters beyond ASCII are checked in their ASCII form.
    const QByteArray ascii = QUrl::toAce(host, QUrl::AceTransitionalProcessing);
    if (ascii.isEmpty() || ascii.size() > 253)
        return false;
    static const QRegularExpression label(QStringLiteral("^(?!-)[A-Za-z0-9_-]{1,63}(?<!-)$"));
    const QString name = QString::fromLatin1(ascii);
    const QStringList labels = name.endsWith(u'.') ? name.chopped(1).split(u'.') : name.split(u'.');
    for (const QString& part : labels) {
        if (!label.match(part).hasMatch())
            return false;
    }
    // A name of digits and dots only would be read as an address.
    static const QRegularExpression numeric(QStringLiteral("^[0-9.]+$"));
    return !numeric.match(name).hasMatch();
}

bool isIPv4Address(const QString& host)
{
    static const QRegularExpression dottedQuad(
        QStringLiteral("^[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}$"));
    QHostAddress address;
    return dottedQuad.match(host).hasMatch() && address.setAddress(host)
           && address.protocol() == QAbstractSocket::IPv4Protocol;
}

bool isBracketedIPv6Address(const QString& host)
{
    if (host.size() < 3 || !host.startsWith(u'[') || !host.endsWith(u']'))
        return false;
    const QString inner = host.mid(1, host.size() - 2);
    // No zone ("%eth0"): it would need escaping in the URL.
    QHostAddress address;
    return !inner.contains(u'%') && address.setAddress(inner)
           && address.protocol() == QAbstractSocket::IPv6Protocol;
}

} // namespace

bool isAcceptableOllamaHost(const QString& host)
{
    return host.isEmpty() || isIPv4Address(host) || isBracketedIPv6Address(host)
           || isHostName(host);
}

} // namespace talvessa
