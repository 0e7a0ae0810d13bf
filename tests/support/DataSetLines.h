#pragma once

#include <QByteArray>

namespace talvessa::test {

// Quora data-set lines {"question": "Question N"}, one a line, for `count`
// numbers N from `first` on.
QByteArray quoraLines(int count, int first = 1);

} // namespace talvessa::test
