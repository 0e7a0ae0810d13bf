/*
 * Gives the path of the program under test, below a directory named by an environment variable,
 * and a copy of this process's environment without display settings.
 */
#include "support/TalvessaCommand.h"

namespace talvessa::test {

QString talvessaExecutable()
{
    return qEnvironmentVariable("TALVESSA_TEST_BINARY_DIR") + QStringLiteral("/bin/talvessa");
}

QProcessEnvironment headlessEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

} // namespace talvessa::test
