#pragma once

#include <QString>

#include <optional>

namespace talvessa {

// The folder holding the application's data-set files and CV PDFs.
class ResourceBundle {
public:
    explicit ResourceBundle(QString rootPath);

    // <exe dir>/../share/talvessa, which is right both in the build tree and
    // when installed.
    static ResourceBundle forApplication();

    QString rootPath() const { return m_rootPath; }

    // The path of the regular file `name` (plus "." + extension when one is
    // given) directly inside the root, or nothing. Names that would leave the
    // root (separators, "..") are never found.
    std::optional<QString> locate(const QString& name, const QString& extension = {}) const;

private:
    QString m_rootPath;
};

} // namespace talvessa
