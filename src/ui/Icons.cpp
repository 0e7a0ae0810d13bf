/*
 * Supplies icons from two sources: SVG files in the compiled-in resources, and the desktop theme
 * with a picture of the widget style as fallback. The public functions just choose a source and a
 * name; an icon is built anew at each call, so a later call follows a changed theme or style.
 */
#include "ui/Icons.h"

#include <QApplication>
#include <QStyle>

namespace talvessa::Icons {

namespace {

// The theme is asked first, because fromTheme() gives a null icon for a name it lacks. The
// fallback needs a running QApplication.
QIcon themed(const QString& name, QStyle::StandardPixmap fallback)
{
    if (QIcon::hasThemeIcon(name))
        return QIcon::fromTheme(name);
    return QApplication::style()->standardIcon(fallback);
}

QIcon own(const char* name)
{
    // "quora" becomes ":/icons/quora.svg", so a name here must match a file in the resources.
    return QIcon(QStringLiteral(":/icons/") + QLatin1String(name) + QStringLiteral(".svg"));
}

} // namespace

QIcon application()
{
    return own("talvessa");
}

QIcon demoType(DemoType type)
{
    switch (type) {
    case DemoType::quora:
        return own("quora");
    case DemoType::curricula:
        return own("curricula");
    case DemoType::rag:
        return own("rag");
    }
    // Reached by a value outside the cases above; the caller gets a null icon.
    return {};
}

QIcon upload()
{
    return own("upload");
}

QIcon uploadFailed()
{
    return own("error");
}

QIcon uploadSucceeded()
{
    return own("success");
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
