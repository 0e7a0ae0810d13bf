#pragma once

#include <QtGlobal>

#include <chrono>

namespace talvessa {

// What the embedding server grants its clients, so that many idle, slow or
// greedy clients cannot take it from the others.
struct ServeLimits {
    // Open connections beyond this make room by closing the longest idle (or
    // slowest) one; when none can go, the newcomer is refused.
    int maxConnections = 512;
    // A connection without a request in progress is closed after this.
    std::chrono::milliseconds idleTimeout{300'000};
    // From a request's first byte to the end of its head.
    std::chrono::milliseconds headTimeout{10'000};
    // From the end of the head to the end of the body; also how long a
    // backlog of unread answers may go without the client reading any of it.
    std::chrono::milliseconds bodyTimeout{60'000};
    // How long a body may wait for room in the byte budget.
    std::chrono::milliseconds roomTimeout{60'000};
    // Request bodies and answers held in memory by all connections together;
    // a body that does not fit waits, unread, until others are done.
    qint64 maxBufferedBytes = qint64(64) * 1024 * 1024;
    // A body or answer up to this size is not counted, so that small requests
    // are served even while large ones wait.
    qint64 smallMessageBytes = qint64(64) * 1024;
    // Bodies beyond this are answered by one worker of their own, so that
    // large requests never hold up small ones or take every core.
    qint64 largeBodyBytes = qint64(1024) * 1024;
};

} // namespace talvessa
