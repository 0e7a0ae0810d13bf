// Drives the real main window through one upload, for scripts/bench:
//
//   talvessa-bench-window TYPE --resources FOLDER [--fast]
//
// Reads the database password from standard input, opens the main window on
// the stored settings (offscreen with QT_QPA_PLATFORM=offscreen), picks TYPE,
// presses "Start Upload" and ends when the run has ended: exit code 0 after a
// success, 1 after a failure (its status on standard error).

#include "platform/ResourceBundle.h"
#include "records/DemoType.h"
#include "settings/AppSettings.h"
#include "settings/MySQLSettings.h"
#include "ui/ContentView.h"
#include "ui/MainWindow.h"
#include "workflow/UploadViewModel.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QPushButton>
#include <QTextStream>
#include <QTimer>
#include <QToolButton>

#include <cstdio>

namespace {

struct Arguments {
    talvessa::DemoType type = talvessa::DemoType::quora;
    QString resources;
    bool fast = false;
};

std::optional<Arguments> parse(const QStringList& arguments)
{
    Arguments parsed;
    bool typeSeen = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == u"--fast")
            parsed.fast = true;
        else if (argument == u"--resources" && i + 1 < arguments.size())
            parsed.resources = arguments[++i];
        else if (const auto type = talvessa::demoTypeFromRawValue(argument); type && !typeSeen) {
            parsed.type = *type;
            typeSeen = true;
        } else
            return std::nullopt;
    }
    if (!typeSeen || parsed.resources.isEmpty())
        return std::nullopt;
    return parsed;
}

QCoro::Task<void> drive(talvessa::AppSettings& settings, Arguments arguments, QString password)
{
    using namespace talvessa;
    co_await settings.waitUntilLoaded();
    settings.mySQL().usePasswordForThisRun(password);
    // No preference store: the bench's folder is not remembered.
    auto* window =
        new MainWindow(settings.mySQL(), settings.ollama(), ResourceBundle::forApplication());
    window->show();
    ContentView* content = window->contentView();
    if (const auto refused = content->useDataFolder(arguments.resources)) {
        std::fprintf(stderr, "%s\n", qPrintable(*refused));
        QCoreApplication::exit(2);
        co_return;
    }
    auto* segment =
        content->findChild<QToolButton*>(QStringLiteral("demoButton") + rawValue(arguments.type));
    segment->click();
    UploadViewModel* model = content->viewModel();
    if (arguments.fast)
        model->useUploadMode(UploadMode::fast);
    QObject::connect(model, &UploadViewModel::runActiveChanged, window, [model](bool active) {
        if (active)
            return;
        const bool completed = model->state().kind() == UploadState::Kind::completed;
        if (!completed)
            std::fprintf(stderr, "%s\n", qPrintable(model->statusMessage()));
        QCoreApplication::exit(completed ? 0 : 1);
    });
    auto* start = content->findChild<QPushButton*>(QStringLiteral("startButton"));
    if (!start->isEnabled()) {
        std::fprintf(stderr, "Start Upload is disabled: the settings are incomplete\n");
        QCoreApplication::exit(2);
        co_return;
    }
    start->click();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const std::optional<Arguments> arguments = parse(QApplication::arguments());
    if (!arguments) {
        std::fprintf(stderr, "usage: %s Quora|Curricula|RAG --resources FOLDER [--fast]\n",
                     argv[0]);
        return 2;
    }
    QTextStream input(stdin);
    const QString password = input.readLine();
    talvessa::AppSettings settings;
    QTimer::singleShot(0, &app, [&] { drive(settings, *arguments, password); });
    return QApplication::exec();
}
