#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ExitCode.h"
#include "cli/SettingKeys.h"
#include "database/MySQLSettings.h"
#include "workflow/AppSettings.h"

#include <QCoro/QCoroSignal>

namespace talvessa {

namespace {

const QString passwordKey = QStringLiteral("mysql_password");

QString passwordState(AppSettings& settings)
{
    return settings.mySQL().password().isEmpty() ? QStringLiteral("(not set)")
                                                 : QStringLiteral("(set)");
}

QCoro::Task<int> storePassword(AppSettings& settings)
{
    const QString password = console::readStandardInput();
    MySQLSettings& mySQL = settings.mySQL();
    std::optional<bool> stored;
    const QMetaObject::Connection connection = QObject::connect(
        &mySQL, &MySQLSettings::passwordWriteFinished, &mySQL, [&](bool ok) { stored = ok; });
    mySQL.setPassword(password);
    while (!stored)
        co_await qCoro(&mySQL, &MySQLSettings::passwordWriteFinished);
    QObject::disconnect(connection);
    if (!*stored) {
        console::err(QStringLiteral("The password was not stored: the system credential store "
                                    "is not available."));
        co_return exitFailure;
    }
    console::out(QStringLiteral("The password is stored in the system credential store."));
    co_return exitSuccess;
}

} // namespace

QCoro::Task<int> runConfigCommand(AppSettings& settings, QStringList arguments)
{
    co_await settings.waitUntilLoaded();

    if (arguments.isEmpty()) {
        for (const QString& key : settingkeys::all())
            console::out(key + u'=' + settingkeys::value(settings, key));
        console::out(passwordKey + u'=' + passwordState(settings));
        co_return exitSuccess;
    }

    const QString key = arguments.at(0);
    if (key == passwordKey) {
        if (arguments.size() == 1) {
            console::out(passwordState(settings));
            co_return exitSuccess;
        }
        if (arguments.size() == 2 && arguments.at(1) == u"--stdin")
            co_return co_await storePassword(settings);
        // Never take the secret from the command line, where other users can read it.
        console::err(QStringLiteral("The password is read only from standard input: "
                                    "talvessa config mysql_password --stdin"));
        co_return exitUsage;
    }
    if (!settingkeys::isKnown(key)) {
        console::err(QStringLiteral("Unknown setting '%1'. Known settings: %2.")
                         .arg(key, (settingkeys::all() << passwordKey).join(QStringLiteral(", "))));
        co_return exitUsage;
    }
    if (arguments.size() == 1) {
        console::out(settingkeys::value(settings, key));
        co_return exitSuccess;
    }
    if (arguments.size() > 2) {
        console::err(QStringLiteral("config takes one key and one value."));
        co_return exitUsage;
    }
    if (const std::optional<QString> problem =
            settingkeys::assign(settings, key, arguments.at(1))) {
        console::err(*problem);
        co_return exitUsage;
    }
    co_return exitSuccess;
}

} // namespace talvessa
