#pragma once

#include <QByteArray>
#include <QStringList>

namespace talvessa::test {

// Quora data-set lines {"question": "Question N"}, one a line, for `count`
// numbers N from `first` on.
QByteArray quoraLines(int count, int first = 1);
// The questions of quoraLines(count): "Question 1" to "Question <count>".
QStringList questionsUpTo(int count);

} // namespace talvessa::test
