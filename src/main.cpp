#include "ui/TalvessaApp.h"

int main(int argc, char** argv)
{
    return talvessa::runDesktopApplication(argc, argv);
}
