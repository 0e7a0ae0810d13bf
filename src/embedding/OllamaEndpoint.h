#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace talvessa {

// Where an embedding request goes and which model answers it: a plain value
// copied from the settings, so the clients need not know where it is kept.
struct OllamaEndpoint {
    // Nothing when the settings give no usable URL.
    std::optional<QUrl> baseURL;
    QString model;
};

// Gives the server's base URL as the settings hold it at the moment of the
// call: the catalogue asks it again before every request.
using OllamaBaseURLSource = std::function<std::optional<QUrl>()>;

} // namespace talvessa
