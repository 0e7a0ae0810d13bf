#pragma once

#include <QByteArray>
#include <QList>

#include <functional>

namespace talvessa {

// The running processes, this one excepted, whose command line (program
// and arguments) `matches`. A process that has ended (a zombie too) has no
// command line and is not listed. Linux only (/proc); empty elsewhere.
QList<qint64> processesWhere(const std::function<bool(const QList<QByteArray>&)>& matches);

// Those with an argument for which `matches` holds.
QList<qint64> processesWithArgument(const std::function<bool(const QByteArray&)>& matches);

// The same for an argument equal to one of `arguments`.
QList<qint64> processesWithArgument(const QList<QByteArray>& arguments);

} // namespace talvessa
