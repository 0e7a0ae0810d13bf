#include "support/TestFiles.h"

#include <QDir>
#include <QFile>

namespace talvessa::test {

QString writeFile(const QString& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = QDir(dir).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write test file %s: %s", qPrintable(path), qPrintable(file.errorString()));
    return path;
}

} // namespace talvessa::test
