#pragma once

namespace talvessa {

// Starts the desktop application and returns its exit code.
int runDesktopApplication(int argc, char** argv);

} // namespace talvessa
