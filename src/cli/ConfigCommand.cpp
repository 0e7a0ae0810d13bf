/*
 * Shows, checks or changes settings, depending on the words after config: none lists every
 * setting, one shows a value or, for --complete, reports what an upload lacks, and two assign a
 * value. Loading has to finish before any of this. Lookup, parsing and assignment go through
 * settingkeys, while the password takes its own path: storePassword reads it from standard input
 * and waits until the write has been reported as finished.
 */
#include "cli/ClosestName.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ExitCode.h"
#include "platform/CredentialStore.h"
#include "platform/PreferenceStore.h"
#include "settings/AppSettings.h"
#include "settings/MySQLSettings.h"
#include "settings/SettingKeys.h"

#include <QCoro/QCoroSignal>

namespace talvessa {

namespace {

// A secret shows only whether it is set.
QString shown(AppSettings& settings, const SettingDefinition& setting)
{
    const QString value = settingkeys::value(settings, setting).toString();
    if (setting.format != SettingFormat::secret)
        return value;
    return value.isEmpty() ? QStringLiteral("(not set)") : QStringLiteral("(set)");
}

QStringList allNames()
{
    QStringList names;
    for (const SettingDefinition& setting : settingkeys::all())
        names << setting.name;
    return names;
}

QCoro::Task<int> storePassword(AppSettings& settings)
{
    const QString password = console::readStandardInput();
    MySQLSettings& mySQL = settings.mySQL();
    // Stays empty until the result signal arrives, then tells whether the write succeeded. The
    // connection is made before setPassword, so a signal sent during that very call is caught too.
    std::optional<bool> stored;
    const QMetaObject::Connection connection = QObject::connect(
        &mySQL, &MySQLSettings::passwordWriteFinished, &mySQL, [&](bool ok) { stored = ok; });
    mySQL.setPassword(password);
    // A result that is already in skips the wait, which would otherwise hang on a signal that has
    // passed. After each wake-up the flag is tested again.
    while (!stored)
        co_await qCoro(&mySQL, &MySQLSettings::passwordWriteFinished);
    // The lambda writes to a local of this coroutine, while mySQL lives on after it, so the
    // connection must be gone before the frame is.
    QObject::disconnect(connection);
    if (!*stored) {
        const QString reason = CredentialStore::unreachableReason();
        console::err(
            QStringLiteral("The password was not stored: the system credential store "
                           "is not available")
            + (reason.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + reason + u'.'));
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
        for (const SettingDefinition& setting : settingkeys::all())
            console::out(setting.name + u'=' + shown(settings, setting));
        co_return exitSuccess;
    }

    const QString key = arguments.at(0);
    // Followed by another word, --complete is looked up as a setting name like any other key.
    if (key == u"--complete" && arguments.size() == 1) {
        // For scripts: whether an upload could start with these settings.
        const QStringList missing = settingkeys::missingForUpload(settings);
        if (missing.isEmpty())
            co_return exitSuccess;
        console::out(QStringLiteral("Missing: ") + missing.join(QStringLiteral(", ")));
        co_return exitFailure;
    }
    const SettingDefinition* setting = settingkeys::find(key);
    // Reached only when the whole word is no setting. "upload_mode=fast" is cut at its first
    // equals sign, giving upload_mode, so the value may contain further ones.
    if (!setting && key.contains(u'=')) {
        // KEY=VALUE: the value may be a secret, so it is never repeated.
        const QString name = key.section(u'=', 0, 0);
        const SettingDefinition* meant = settingkeys::find(name);
        if (meant && meant->format == SettingFormat::secret)
            console::err(QStringLiteral("The password is read only from standard input: "
                                        "talvessa config %1 --stdin")
                             .arg(meant->name));
        else
            console::err(QStringLiteral("Write the key and its value as two words: talvessa "
                                        "config KEY VALUE."));
        co_return exitUsage;
    }
    if (!setting) {
        const QString suggestion = closestName(key, allNames());
        console::err(
            QStringLiteral("Unknown setting '%1'.").arg(key)
            + (suggestion.isEmpty() ? QString()
                                    : QStringLiteral(" Did you mean '%1'?").arg(suggestion))
            + QStringLiteral(" Known settings: %1.").arg(allNames().join(QStringLiteral(", "))));
        co_return exitUsage;
    }
    // For a secret this prints only "(set)" or "(not set)".
    if (arguments.size() == 1) {
        console::out(shown(settings, *setting));
        co_return exitSuccess;
    }
    if (setting->format == SettingFormat::secret) {
        // The only secret, the password, comes from standard input; the
        // command line, which other users can read, is refused below.
        if (arguments.size() == 2 && arguments.at(1) == u"--stdin")
            co_return co_await storePassword(settings);
    } else if (arguments.size() > 2) {
        console::err(QStringLiteral("config takes one key and one value."));
        co_return exitUsage;
    }
    // Holds either a refusal text or the converted value, and a refusal ends the command before
    // anything is assigned.
    const auto parsed = settingkeys::parse(*setting, arguments.at(1));
    if (const QString* refusal = std::get_if<QString>(&parsed)) {
        console::err(*refusal);
        co_return exitUsage;
    }
    settingkeys::assign(settings, *setting, std::get<QVariant>(parsed));
    // Asked right after the assignment, because a failed save shows up only here; without this
    // test the command would report success for a value that was not saved.
    const QString notSaved = settings.preferences().writeProblem();
    if (!notSaved.isEmpty()) {
        console::err(notSaved);
        co_return exitFailure;
    }
    co_return exitSuccess;
}

} // namespace talvessa
