/*
 * Finds other running processes by their command lines, read from /proc. The two argument searches
 * narrow down to processesWhere(), which does the scan and returns the process ids.
 */
#include "platform/ProcessList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <algorithm>

namespace talvessa {

QList<qint64> processesWhere(const std::function<bool(const QList<QByteArray>&)>& matches)
{
    QList<qint64> found;
    const QStringList entries =
        QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isNumber = false;
        const qint64 pid = entry.toLongLong(&isNumber);
        // Folders in /proc without a numeric name are not processes, and the caller's own process
        // is left out.
        if (!isNumber || pid == QCoreApplication::applicationPid())
            continue;
        QFile cmdline(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
        // A process may end between the listing and this open; it is then skipped.
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = cmdline.readAll();
        // Arguments are each ended by a zero byte, so "a\0b\0" splits into "a", "b" and a last
        // empty entry, which the predicate also sees. Kernel threads have an empty command line
        // and are passed over.
        if (!text.isEmpty() && matches(text.split('\0')))
            found << pid;
    }
    return found;
}

QList<qint64> processesWithArgument(const std::function<bool(const QByteArray&)>& matches)
{
    // Capturing by reference is enough, since the scan finishes before this call returns.
    return processesWhere([&matches](const QList<QByteArray>& arguments) {
        return std::any_of(arguments.begin(), arguments.end(), matches);
    });
}

QList<qint64> processesWithArgument(const QList<QByteArray>& arguments)
{
    return processesWithArgument(
        [&arguments](const QByteArray& argument) { return arguments.contains(argument); });
}

} // namespace talvessa
