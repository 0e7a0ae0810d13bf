#pragma once

#include <QString>

namespace talvessa::console {

// One line of UTF-8 text on standard output or standard error, flushed.
void out(const QString& line);
void err(const QString& line);

// All of standard input, with one trailing line break removed.
QString readStandardInput();

bool standardOutputIsTerminal();

} // namespace talvessa::console
