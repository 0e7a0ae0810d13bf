#pragma once

#include <QByteArray>
#include <QString>

namespace talvessa::test {

// Writes `bytes` to `dir`/`name` and returns the file's path; `name` may
// name subfolders, which are made first. Fails the running test
// (QFAIL-style, via qFatal) when the file cannot be written.
QString writeFile(const QString& dir, const QString& name, const QByteArray& bytes);

} // namespace talvessa::test
