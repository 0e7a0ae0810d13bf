#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <variant>

namespace talvessa {

// One embedding server of a run and how many of its requests may be under
// way at once.
struct EmbeddingServerAddress {
    QUrl baseURL;
    int requestsInFlight = 0;

    friend bool operator==(const EmbeddingServerAddress&, const EmbeddingServerAddress&) = default;
};

// Requests one server may hold at most, whatever an entry asks.
inline constexpr int maxRequestsPerServer = 64;

// Reads further servers written as "host:port" entries separated by spaces,
// commas or line breaks; "host:port*N" lets that server hold N requests at
// once, the others take `defaultInFlight`. Hosts are taken as ollama_host
// takes them (an IPv6 address in brackets). Gives the servers in the order
// written, or why the text is refused, naming the entry. An empty text is
// no server.
std::variant<QList<EmbeddingServerAddress>, QString> parseEmbeddingServers(const QString& text,
                                                                           int defaultInFlight);

// The entries of a list of servers, however they are apart.
QStringList embeddingServerEntries(const QString& text);

} // namespace talvessa
