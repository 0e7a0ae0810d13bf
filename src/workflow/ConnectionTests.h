#pragma once

#include "workflow/ConnectionTestResult.h"

#include <QCoro/QCoroTask>

namespace talvessa {

class MySQLSettings;
class OllamaSettings;

// The connection tests of the settings pages and `talvessa check`. They
// never throw: every failure becomes the result's text.

// Opens a connection with a temporary uploader built from the current values,
// then shuts the uploader down, so nothing stays open. Incomplete settings
// fail without a connection attempt. The values are copied before the first
// suspension; `settings` need not outlive the test.
QCoro::Task<ConnectionTestResult> testDatabaseConnection(const MySQLSettings& settings);

// Asks the Ollama server for its model list (OllamaService::testConnection).
QCoro::Task<ConnectionTestResult> testOllamaConnection(OllamaSettings& settings);

} // namespace talvessa
