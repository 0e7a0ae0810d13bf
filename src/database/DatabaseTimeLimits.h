#pragma once

#include <chrono>

namespace talvessa {

// How long the database work may wait before it gives up, so that no call
// leaves the user stuck. The client library counts whole seconds.
struct DatabaseTimeLimits {
    // Opening a connection: TCP, TLS handshake and login together.
    std::chrono::seconds connect{10};
    // Waiting for the answer to a statement, or for the server to take what
    // is sent. Long enough for a DELETE of a big table.
    std::chrono::seconds answer{300};
    // Waiting for a table or row lock that another session holds; the
    // server's own default is a day.
    std::chrono::seconds lockWait{60};
    // After a cancel, how long the server has to stop the statement before
    // the connection is dropped instead.
    std::chrono::milliseconds abandonGrace{1000};

    friend bool operator==(const DatabaseTimeLimits&, const DatabaseTimeLimits&) = default;
};

} // namespace talvessa
