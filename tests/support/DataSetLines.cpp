/*
 * Both functions spell the question text alike, so the plain strings match the JSON values number
 * for number when counting starts at 1.
 */
#include "support/DataSetLines.h"

namespace talvessa::test {

QByteArray quoraLines(int count, int first)
{
    QByteArray lines;
    for (int n = first; n < first + count; ++n)
        lines += "{\"question\": \"Question " + QByteArray::number(n) + "\"}\n";
    return lines;
}

QStringList questionsUpTo(int count)
{
    QStringList questions;
    for (int n = 1; n <= count; ++n)
        questions.append(QStringLiteral("Question %1").arg(n));
    return questions;
}

} // namespace talvessa::test
