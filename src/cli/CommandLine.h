#pragma once

namespace talvessa {

// True when the arguments ask for a headless command rather than the window.
bool isCommandLineInvocation(int argc, char** argv);

// Runs one headless command and returns the process exit code:
// 0 success, 1 failure, 2 usage error or refused start, 130 interrupted.
int runCommandLine(int argc, char** argv);

} // namespace talvessa
