/*
 * Turns a typed list of servers into base URLs with a request limit each. The text is split into
 * entries, each entry is parsed on its own, and the first one refused ends the whole parse with
 * its message, so a caller gets either every server or none.
 */
#include "embedding/EmbeddingServerList.h"

#include "embedding/OllamaHost.h"
#include "embedding/ServerFailure.h"

#include <QRegularExpression>

namespace talvessa {

namespace {

std::variant<EmbeddingServerAddress, QString> parseEntry(const QString& entry, int defaultInFlight)
{
    const QString refusal =
        QStringLiteral("'%1' is not a server; write host:port, such as gpu2:11434 or "
                       "[::1]:11435, and *N after it for a server that takes N requests at once.")
            .arg(entry);
    QString address = entry;
    int inFlight = defaultInFlight;
    // "gpu2:11434*4" gives a limit of 4 and leaves "gpu2:11434" as the address. The split is at
    // the first star, so "*2*3" or a bare "*" fails as a number and gets the general refusal,
    // while "*0" gets the one about the range.
    if (const qsizetype star = entry.indexOf(u'*'); star >= 0) {
        bool isNumber = false;
        inFlight = entry.mid(star + 1).toInt(&isNumber);
        if (!isNumber)
            return refusal;
        if (inFlight < 1 || inFlight > maxRequestsPerServer)
            return QStringLiteral("'%1' asks for %2 requests at once; a server takes 1 to %3.")
                .arg(entry)
                .arg(inFlight)
                .arg(maxRequestsPerServer);
        address = entry.left(star);
    }
    // The last colon is the one before the port: "[::1]:11435" splits into "[::1]" and 11435. A
    // bare "[::1]" yields "1]" as its port and is refused; no colon gives -1, and a missing host
    // gives 0.
    const qsizetype colon = address.lastIndexOf(u':');
    if (colon <= 0)
        return refusal;
    const QString host = address.left(colon);
    bool isNumber = false;
    const int port = address.mid(colon + 1).toInt(&isNumber);
    // The host goes into a URL: a path or a second port in it would change that URL.
    if (!isNumber || port < 1 || port > 65535 || !isAcceptableOllamaHost(host))
        return refusal;
    const QUrl url(QStringLiteral("http://%1:%2").arg(host).arg(port));
    if (!url.isValid())
        return refusal;
    return EmbeddingServerAddress{url, inFlight};
}

} // namespace

std::variant<QList<EmbeddingServerAddress>, QString> parseEmbeddingServers(const QString& text,
                                                                           int defaultInFlight)
{
    QList<EmbeddingServerAddress> servers;
    for (const QString& entry : embeddingServerEntries(text)) {
        std::variant<EmbeddingServerAddress, QString> parsed = parseEntry(entry, defaultInFlight);
        if (const QString* refusal = std::get_if<QString>(&parsed))
            return *refusal;
        EmbeddingServerAddress server = std::get<EmbeddingServerAddress>(std::move(parsed));
        // Only the URL counts, not the limit: "gpu2:11434*2" and "gpu2:11434*8" name the same
        // server twice.
        for (const EmbeddingServerAddress& earlier : std::as_const(servers))
            if (earlier.baseURL == server.baseURL)
                return QStringLiteral("%1 is named twice.").arg(serverAddress(server.baseURL));
        servers.append(std::move(server));
    }
    return servers;
}

QStringList embeddingServerEntries(const QString& text)
{
    // A run of separators counts as one, so "a:1, b:2" gives two entries. Empty parts are skipped,
    // so parseEntry never sees an empty entry.
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    return text.split(separators, Qt::SkipEmptyParts);
}

} // namespace talvessa
