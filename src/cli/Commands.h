#pragma once

#include <QCoro/QCoroTask>
#include <QStringList>

#include <optional>

namespace talvessa {

class AppSettings;

// Each command returns the process exit code (see ExitCode.h).
QCoro::Task<int> runUploadCommand(AppSettings& settings, QStringList arguments);
QCoro::Task<int> runModelsCommand(AppSettings& settings);
QCoro::Task<int> runCheckCommand(AppSettings& settings);
QCoro::Task<int> runConfigCommand(AppSettings& settings, QStringList arguments);
QCoro::Task<int> runServeCommand(QStringList arguments);
QCoro::Task<int> runSearchCommand(AppSettings& settings, QStringList arguments);
QCoro::Task<int> runVerifyCommand(AppSettings& settings, QStringList arguments);
QCoro::Task<int> runStatusCommand(AppSettings& settings, QStringList arguments);

// The usage error of a command's arguments, found without starting anything;
// nothing when they are sound.
std::optional<QString> uploadUsageError(const QStringList& arguments);
std::optional<QString> searchUsageError(const QStringList& arguments);
std::optional<QString> verifyUsageError(const QStringList& arguments);
std::optional<QString> statusUsageError(const QStringList& arguments);

QString helpText();

} // namespace talvessa
