/*
 * Asks the configured Ollama server for its embedding models and prints one line for each, or
 * describes the failure on standard error.
 */
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ExitCode.h"
#include "embedding/OllamaService.h"
#include "embedding/ServerFailure.h"
#include "platform/Error.h"
#include "settings/AppSettings.h"
#include "settings/OllamaSettings.h"

#include <QLocale>

namespace talvessa {

QCoro::Task<int> runModelsCommand(AppSettings& settings)
{
    OllamaService service(settings.ollama().baseURLSource());
    QList<OllamaModel> models;
    // Keeps the caught exception, whatever its type, so that it can be described after the handler
    // has ended.
    std::exception_ptr failure;
    try {
        models = co_await service.fetchEmbeddingModels();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        console::err(describeServerFailure(failure, settings.ollama().baseURL().value_or(QUrl())));
        co_return exitFailure;
    }
    // An empty list prints nothing and still succeeds. In an English locale 1500000 bytes show as
    // "1.5 MB"; a model without a size shows its name alone.
    for (const OllamaModel& model : models) {
        // Sizes in decimal units, as a file manager shows them.
        const QString size =
            model.size
                ? QLocale::system().formattedDataSize(*model.size, 1, QLocale::DataSizeSIFormat)
                : QString();
        console::out(size.isEmpty() ? model.name : QStringLiteral("%1 (%2)").arg(model.name, size));
    }
    co_return exitSuccess;
}

} // namespace talvessa
