/*
 * Turns a bare file name into an absolute path under one root folder, reaching the disk only once
 * the name has passed a purely textual check.
 */
#include "platform/ResourceBundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace talvessa {

ResourceBundle::ResourceBundle(QString rootPath)
    : m_rootPath(std::move(rootPath))
{}

ResourceBundle ResourceBundle::forApplication()
{
    const QDir exeDir(QCoreApplication::applicationDirPath());
    // cleanPath() folds the "..": an executable in /opt/x/bin gives /opt/x/share/talvessa.
    return ResourceBundle(QDir::cleanPath(exeDir.filePath(QStringLiteral("../share/talvessa"))));
}

std::optional<QString> ResourceBundle::locate(const QString& name, const QString& extension) const
{
    const QString fileName = extension.isEmpty() ? name : name + u'.' + extension;
    // A record's file name is outside input: keep it inside the resource folder.
    if (fileName.isEmpty() || fileName == u"." || fileName == u".." || fileName.contains(u'/')
        || fileName.contains(u'\\') || fileName.contains(QChar(0)))
        return std::nullopt;
    const QFileInfo info(QDir(m_rootPath), fileName);
    // isFile() follows symbolic links, so a link to a regular file counts and a folder does not.
    if (!info.isFile())
        return std::nullopt;
    return info.absoluteFilePath();
}

} // namespace talvessa
