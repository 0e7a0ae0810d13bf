/*
 * Process exit codes, unscoped so that they convert to int.
 */
#pragma once

namespace talvessa {

enum ExitCode : int {
    exitSuccess = 0,
    exitFailure = 1,
    exitUsage = 2,
    exitInterrupted = 130,
};

} // namespace talvessa
