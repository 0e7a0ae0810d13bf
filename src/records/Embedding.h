#pragma once

#include <QList>

namespace talvessa {

// One embedding vector exactly as the server returned it; never checked for length.
using Embedding = QList<float>;

} // namespace talvessa
