#include "ui/Icons.h"

#include <QApplication>
#include <QStyle>

namespace talvessa::Icons {

namespace {

QIcon themed(const QString& name, QStyle::StandardPixmap fallback)
{
    if (QIcon::hasThemeIcon(name))
        return QIcon::fromTheme(name);
    return QApplication::style()->standardIcon(fallback);
}

} // namespace

QIcon demoType(DemoType type)
{
    switch (type) {
    case DemoType::quora:
        return themed(QStringLiteral("document-send"), QStyle::SP_FileDialogToParent);
    case DemoType::curricula:
        return themed(QStringLiteral("accessories-dictionary"), QStyle::SP_FileDialogDetailedView);
    case DemoType::rag:
        return themed(QStringLiteral("edit-find"), QStyle::SP_FileDialogContentsView);
    }
    return {};
}

QIcon success()
{
    return themed(QStringLiteral("emblem-default"), QStyle::SP_DialogApplyButton);
}

QIcon warning()
{
    return themed(QStringLiteral("dialog-warning"), QStyle::SP_MessageBoxWarning);
}

QIcon failure()
{
    return themed(QStringLiteral("dialog-error"), QStyle::SP_DialogCancelButton);
}

QIcon refresh()
{
    return themed(QStringLiteral("view-refresh"), QStyle::SP_BrowserReload);
}

QIcon databaseServer()
{
    return themed(QStringLiteral("network-server"), QStyle::SP_DriveNetIcon);
}

QIcon embeddingServer()
{
    return themed(QStringLiteral("applications-science"), QStyle::SP_ComputerIcon);
}

} // namespace talvessa::Icons
