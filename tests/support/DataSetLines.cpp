#include "support/DataSetLines.h"

namespace talvessa::test {

QByteArray quoraLines(int count, int first)
{
    QByteArray lines;
    for (int n = first; n < first + count; ++n)
        lines += "{\"question\": \"Question " + QByteArray::number(n) + "\"}\n";
    return lines;
}

} // namespace talvessa::test
