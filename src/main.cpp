#include "cli/CommandLine.h"
#include "ui/TalvessaApp.h"

int main(int argc, char** argv)
{
    if (talvessa::isCommandLineInvocation(argc, argv))
        return talvessa::runCommandLine(argc, argv);
    return talvessa::runDesktopApplication(argc, argv);
}
