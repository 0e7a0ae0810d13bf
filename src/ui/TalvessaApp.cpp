#include "ui/TalvessaApp.h"

#include <QApplication>
#include <QMainWindow>

namespace talvessa {

int runDesktopApplication(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Talvessa"));
    QApplication::setApplicationVersion(QStringLiteral(TALVESSA_VERSION));

    QMainWindow window;
    window.setObjectName(QStringLiteral("mainWindow"));
    window.setWindowTitle(QStringLiteral("Talvessa"));
    window.setMinimumSize(400, 300);
    window.show();
    return QApplication::exec();
}

} // namespace talvessa
