#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace talvessa::test {

// A temporary folder that a test fills with data-set files, PDFs and
// subfolders, removed with the object. A folder or file that cannot be made
// ends the test program: every later step would only fail less clearly.
class TestFolder {
public:
    TestFolder();

    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

    // Makes the subfolder `name` (a relative path) and returns its path.
    QString folder(const QString& name) const;

    // Writes `bytes` to the file `name` (a relative path, its folders made
    // as needed) and returns the file's path.
    QString write(const QString& name, const QByteArray& bytes) const;

private:
    QTemporaryDir m_dir;
};

} // namespace talvessa::test
