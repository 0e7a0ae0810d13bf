#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace talvessa::test {

// The built talvessa executable, as the command-line tests run it.
QString talvessaExecutable();

// This process's environment as on a machine without a display: no
// platform plugin chosen, neither X11 nor Wayland.
QProcessEnvironment headlessEnvironment();

} // namespace talvessa::test
