#pragma once

#include <QCoro/QCoroTask>
#include <QStringList>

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

QString helpText();

} // namespace talvessa
