#include "cli/CommandLine.h"
#include "cli/Console.h"
#include "cli/ExitCode.h"
#include "cli/WindowStart.h"
#include "ui/TalvessaApp.h"

#include <QGuiApplication>

int main(int argc, char** argv)
{
    if (talvessa::isCommandLineInvocation(argc, argv))
        return talvessa::runCommandLine(argc, argv);
    if (const std::optional<QString> problem = talvessa::windowStartProblem(argc, argv)) {
        talvessa::console::err(*problem);
        return talvessa::exitUsage;
    }
    // Wayland compositors match the window to its launcher and icon by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral(TALVESSA_APP_ID));
    return talvessa::runDesktopApplication(argc, argv);
}
