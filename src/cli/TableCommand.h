#pragma once

#include "platform/CancellationToken.h"
#include "records/DemoType.h"
#include "search/SearchServices.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <optional>
#include <variant>

namespace talvessa {

class AppSettings;

// What search and verify share on the command line: the data set named
// first, --password-stdin, the settings they need and their servers.
struct TableCommandOptions {
    DemoType type = DemoType::quora;
    bool passwordFromStdin = false;
    bool json = false;
    // The arguments neither the data set nor a shared option took, in order.
    QStringList rest;
};

// The options, or the usage error text.
std::variant<TableCommandOptions, QString> parseTableCommandOptions(const QStringList& arguments,
                                                                    const QString& verb);

// The servers, once the settings are loaded and complete (the password read
// from standard input when asked); otherwise the exit code, the reason
// written to standard error.
QCoro::Task<std::variant<SearchServices, int>> tableCommandServices(
    AppSettings& settings, const TableCommandOptions& options, CancellationToken cancellation,
    QString verb);

// The exit code for an error that ended a search or a verify, written to
// standard error first.
int reportTableCommandError(std::exception_ptr error);

} // namespace talvessa
