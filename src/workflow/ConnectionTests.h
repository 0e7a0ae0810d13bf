#pragma once

#include "workflow/ConnectionTestResult.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace talvessa {

class MySQLSettings;
class OllamaSettings;

// The connection tests of the settings pages and `talvessa check`. They
// never throw: every failure becomes the result's text.

// Opens a connection with a temporary uploader built from the current values,
// checks that the server accepts the chosen vector columns (naming the
// choices it does accept when not), then shuts the uploader down, so nothing
// stays open. A plain-text connection to a host that is not this machine is a
// warning. Incomplete settings fail without a connection attempt. The values are copied before the
// first suspension; `settings` need not outlive the test.
QCoro::Task<ConnectionTestResult> testDatabaseConnection(const MySQLSettings& settings);

// "localhost" or a loopback address, blanks around it ignored: traffic that
// never leaves this machine.
bool isLoopbackHost(const QString& host);

// Asks the Ollama server for its model list (OllamaService::testConnection).
QCoro::Task<ConnectionTestResult> testOllamaConnection(OllamaSettings& settings);

} // namespace talvessa
