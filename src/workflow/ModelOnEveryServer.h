#pragma once

#include "embedding/EmbeddingServerList.h"
#include "platform/CancellationToken.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

namespace talvessa {

// The digest the servers' model lists give for `model` (GET api/tags on
// each, all at once). With one server that list is only news: a server that
// does not give it leaves the digest empty. With more, vectors of two models
// must not meet in one table: each server must list the model with the same
// digest, else PreflightError names the server and what differs. Throws
// CancelledError when `cancellation` fires meanwhile.
QCoro::Task<QString> modelDigestOnEveryServer(QList<EmbeddingServerAddress> servers, QString model,
                                              CancellationToken cancellation);

} // namespace talvessa
