#pragma once

#include <QString>
#include <QUrl>

#include <exception>

namespace talvessa {

// "host:port" of an embedding server's base URL, as messages name it.
QString serverAddress(const QUrl& baseURL);

// The text of a failure to talk to the embedding server at `baseURL`. A
// server that could not be reached is named ("Could not reach the embedding
// server at 127.0.0.1:4102: Connection refused"); every other failure keeps
// its own text.
QString describeServerFailure(std::exception_ptr failure, const QUrl& baseURL);

} // namespace talvessa
