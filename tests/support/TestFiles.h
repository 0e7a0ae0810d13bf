#pragma once

#include <QByteArray>
#include <QString>

namespace talvessa::test {

// Writes `bytes` to `dir`/`name` and returns the file's path; fails the
// running test (QFAIL-style, via qFatal) when the file cannot be written.
QString writeFile(const QString& dir, const QString& name, const QByteArray& bytes);

} // namespace talvessa::test
