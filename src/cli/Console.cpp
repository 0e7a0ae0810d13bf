/*
 * Writes whole lines to the standard streams and reads standard input to its end.
 */
#include "cli/Console.h"

#include <QFile>

#include <unistd.h>

#include <cstdio>

namespace talvessa::console {

void out(const QString& line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

void err(const QString& line)
{
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

QString readStandardInput()
{
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(input.readAll());
    // A final "\r\n" is removed as one line break, while "a\n\n" keeps its first. Without input
    // the text stays empty.
    if (text.endsWith(u'\n'))
        text.chop(1);
    if (text.endsWith(u'\r'))
        text.chop(1);
    return text;
}

bool standardOutputIsTerminal()
{
    return ::isatty(STDOUT_FILENO) == 1;
}

} // namespace talvessa::console
