/*
 * Keeps a test's files below one QTemporaryDir; the constructor ends the program when that
 * directory cannot be made, so the other methods can build on its path without checking again.
 */
#include "support/TestFolder.h"

#include "support/TestFiles.h"

#include <QDir>

namespace talvessa::test {

TestFolder::TestFolder()
{
    if (!m_dir.isValid())
        qFatal("cannot make a temporary folder: %s", qPrintable(m_dir.errorString()));
}

QString TestFolder::folder(const QString& name) const
{
    const QString path = m_dir.filePath(name);
    // mkpath also makes missing parents and succeeds for a folder that already exists.
    if (!QDir().mkpath(path))
        qFatal("cannot make the test folder %s", qPrintable(path));
    return path;
}

QString TestFolder::write(const QString& name, const QByteArray& bytes) const
{
    return writeFile(m_dir.path(), name, bytes);
}

} // namespace talvessa::test
