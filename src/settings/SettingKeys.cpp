/*
 * Keeps one table with a row per setting and answers questions about settings from it: what is
 * stored, whether typed text is acceptable, what a settings object holds and what an upload still
 * lacks. Typed text goes through parse, which gives a QVariant in stored form or a refusal. That
 * value can then go to assign, which hands it to the settings object, or to write, which puts it
 * in a PreferenceStore; both expect a value already checked. Each row's access variant says which
 * object holds the setting. Rows must stand in SettingKey order, because definition uses the key
 * as an index.
 */
#include "settings/SettingKeys.h"

#include "database/TlsPolicy.h"
#include "database/VectorDialect.h"
#include "embedding/EmbeddingServerList.h"
#include "embedding/OllamaHost.h"
#include "platform/PreferenceStore.h"
#include "settings/AppSettings.h"
#include "settings/MySQLSettings.h"
#include "settings/OllamaSettings.h"
#include "settings/ReplaceMode.h"
#include "settings/UploadMode.h"

#include <algorithm>
#include <vector>

namespace talvessa {

namespace {

// Reads and assigns a property whose value is kept in its stored form.
template <typename Holder, typename Value, typename Argument>
SettingAccess<Holder> property(Value (Holder::*get)() const, void (Holder::*set)(Argument))
{
    // Value is deduced from the getter's return type and Argument from the setter's parameter, so
    // a getter returning QString can pair with a setter taking const QString&. Both lambdas keep
    // only member pointers and receive the object on each call, so a row is not tied to one
    // settings object.
    return {[get](const Holder& holder) { return QVariant::fromValue((holder.*get)()); },
            [set](Holder& holder, const QVariant& value) { (holder.*set)(value.value<Value>()); }};
}

// The dialect is kept by name; the table's choices are exactly these names.
SettingAccess<MySQLSettings> vectorDialectByName()
{
    return {[](const MySQLSettings& settings) -> QVariant {
                return vectorDialectName(settings.vectorDialect());
            },
            [](MySQLSettings& settings, const QVariant& value) {
                const std::optional<VectorDialect> dialect =
                    vectorDialectFromName(value.toString());
                // Q_ASSERT disappears in a release build. There the following check leaves the
                // dialect as it was for an unknown name, where dereferencing the empty optional
                // would be undefined behaviour.
                Q_ASSERT(dialect);
                if (dialect)
                    settings.setVectorDialect(*dialect);
            }};
}

// The TLS mode is kept by name as well.
SettingAccess<MySQLSettings> tlsModeByName()
{
    return {
        [](const MySQLSettings& settings) -> QVariant { return tlsModeName(settings.tlsMode()); },
        [](MySQLSettings& settings, const QVariant& value) {
            // Values are expected to come from parse or read, which let through only names in the
            // row's choices, so an empty result here means a caller skipped them.
            const std::optional<TlsMode> mode = tlsModeFromName(value.toString());
            Q_ASSERT(mode);
            if (mode)
                settings.setTlsMode(*mode);
        }};
}

// And so is the upload mode.
SettingAccess<MySQLSettings> uploadModeByName()
{
    return {[](const MySQLSettings& settings) -> QVariant {
                return uploadModeName(settings.uploadMode());
            },
            [](MySQLSettings& settings, const QVariant& value) {
                // "fast" sets UploadMode::fast. "Fast" matches no name, so it stops a debug build
                // and leaves the mode unchanged in a release build.
                const std::optional<UploadMode> mode = uploadModeFromName(value.toString());
                Q_ASSERT(mode);
                if (mode)
                    settings.setUploadMode(*mode);
            }};
}

// And so is the way a table is replaced.
SettingAccess<MySQLSettings> replaceModeByName()
{
    return {[](const MySQLSettings& settings) -> QVariant {
                return replaceModeName(settings.replaceMode());
            },
            [](MySQLSettings& settings, const QVariant& value) {
                // The same name functions also supply this row's choices and fallback in
                // makeTable, which keeps the accepted names and this conversion in step.
                const std::optional<ReplaceMode> mode = replaceModeFromName(value.toString());
                Q_ASSERT(mode);
                if (mode)
                    settings.setReplaceMode(*mode);
            }};
}

// Further embedding servers: each entry must be one, so that a typo is
// caught when written, not at the next upload.
QString extraServersRefusal(const QString& text)
{
    // The parsed servers are thrown away; only the QString alternative, which carries the reason
    // for a refusal, matters here. An empty result tells parse that the text is accepted, so a
    // refusal must not be empty.
    const auto parsed = parseEmbeddingServers(text, 1);
    const QString* refusal = std::get_if<QString>(&parsed);
    return refusal ? *refusal : QString();
}

// Both port rows share these texts, so %2 is filled with the setting's name when a refusal is
// built. They are namespace-scope objects copied into the table on its first use, so table()
// should not be called while another source file's globals are still being initialised.
const QString portRefusal =
    QStringLiteral("'%1' is not a whole number; %2 takes a port number such as 3306.");
// Typed ports must be usable; a 0 already stored (nothing typed in the
// settings window's field) still reads as the default.
const std::pair<qint64, qint64> portRange{1, 65535};
const QString portOutOfRange =
    QStringLiteral("'%1' is not a port number; %2 takes a whole number from %3 to %4.");

// Rows in SettingKey order; the password comes last so that `config` lists
// it after the plain values.
std::vector<SettingDefinition> makeTable()
{
    using F = SettingFormat;
    // Designated initialisers must follow the declaration order of SettingDefinition, and a member
    // left out takes its default. So a row without neededForUpload never holds up an upload, and
    // one without accepts or refusalFor takes any text. Each fallback is in stored form: a qint64
    // for a number, the name for a choice. A choice row needs its fallback among its choices.
    return {
        {.key = SettingKey::mysqlHost,
         .name = QStringLiteral("mysql_host"),
         .format = F::text,
         .fallback = QStringLiteral("localhost"),
         .neededForUpload = true,
         .access = property(&MySQLSettings::host, &MySQLSettings::setHost)},
        {.key = SettingKey::mysqlPort,
         .name = QStringLiteral("mysql_port"),
         .format = F::wholeNumber,
         .fallback = qint64(3306),
         .refusal = portRefusal,
         .range = portRange,
         .outOfRange = portOutOfRange,
         .neededForUpload = true,
         .access = property(&MySQLSettings::port, &MySQLSettings::setPort)},
        {.key = SettingKey::mysqlDatabase,
         .name = QStringLiteral("mysql_database"),
         .format = F::text,
         .fallback = QString(),
         .neededForUpload = true,
         .access = property(&MySQLSettings::database, &MySQLSettings::setDatabase)},
        {.key = SettingKey::mysqlUsername,
         .name = QStringLiteral("mysql_username"),
         .format = F::text,
         .fallback = QString(),
         .neededForUpload = true,
         .access = property(&MySQLSettings::username, &MySQLSettings::setUsername)},
        {.key = SettingKey::mysqlVectorDialect,
         .name = QStringLiteral("mysql_vector_dialect"),
         .format = F::choice,
         .fallback = vectorDialectName(VectorDialect::automatic),
         .choices = vectorDialectNames(),
         .refusal = QStringLiteral("'%1' is not a vector dialect; use %2."),
         .access = vectorDialectByName()},
        {.key = SettingKey::mysqlTls,
         .name = QStringLiteral("mysql_tls"),
         .format = F::choice,
         .fallback = tlsModeName(TlsMode::preferred),
         .choices = tlsModeNames(),
         .refusal = QStringLiteral("'%1' is not a TLS mode; use %2."),
         .access = tlsModeByName()},
        {.key = SettingKey::mysqlTlsCa,
         .name = QStringLiteral("mysql_tls_ca"),
         .format = F::text,
         .fallback = QString(),
         .access = property(&MySQLSettings::tlsCaFile, &MySQLSettings::setTlsCaFile)},
        {.key = SettingKey::uploadMode,
         .name = QStringLiteral("upload_mode"),
         .format = F::choice,
         .fallback = uploadModeName(UploadMode::exact),
         .choices = uploadModeNames(),
         .refusal = QStringLiteral("'%1' is not an upload mode; use %2."),
         .access = uploadModeByName()},
        {.key = SettingKey::uploadReplace,
         .name = QStringLiteral("upload_replace"),
         .format = F::choice,
         .fallback = replaceModeName(ReplaceMode::clear),
         .choices = replaceModeNames(),
         .refusal = QStringLiteral("'%1' is not a way to replace a table; use %2."),
         .access = replaceModeByName()},
        {.key = SettingKey::ollamaHost,
         .name = QStringLiteral("ollama_host"),
         .format = F::text,
         .fallback = QStringLiteral("localhost"),
         // The host goes into a URL: a port or a path in it would change that URL.
         .refusal = QStringLiteral("'%1' is not a host name, an IPv4 address or an IPv6 address "
                                   "in brackets such as [::1]; %2 takes the host alone (the port "
                                   "is ollama_port)."),
         .accepts = isAcceptableOllamaHost,
         .neededForUpload = true,
         .access = property(&OllamaSettings::host, &OllamaSettings::setHost)},
        {.key = SettingKey::ollamaPort,
         .name = QStringLiteral("ollama_port"),
         .format = F::wholeNumber,
         .fallback = qint64(11434),
         .refusal = portRefusal,
         .range = portRange,
         .outOfRange = portOutOfRange,
         .neededForUpload = true,
         .access = property(&OllamaSettings::port, &OllamaSettings::setPort)},
        {.key = SettingKey::ollamaSelectedModel,
         .name = QStringLiteral("ollama_selected_model"),
         .format = F::text,
         .fallback = QString(),
         .neededForUpload = true,
         .access = property(&OllamaSettings::selectedModel, &OllamaSettings::setSelectedModel)},
        {.key = SettingKey::ollamaExtraServers,
         .name = QStringLiteral("ollama_extra_servers"),
         .format = F::text,
         .fallback = QString(),
         .refusalFor = extraServersRefusal,
         .access = property(&OllamaSettings::extraServers, &OllamaSettings::setExtraServers)},
        {.key = SettingKey::mysqlPassword,
         .name = QStringLiteral("mysql_password"),
         .format = F::secret,
         .fallback = QString(),
         .refusal = QStringLiteral("The password is read only from standard input: "
                                   "talvessa config %1 --stdin"),
         .access = property(&MySQLSettings::password, &MySQLSettings::setPassword)},
    };
}

// Built once, on first use, and not changed afterwards. References and pointers to rows handed out
// by definition and find therefore stay valid until the program's static objects are destroyed.
const std::vector<SettingDefinition>& table()
{
    static const std::vector<SettingDefinition> rows = [] {
        std::vector<SettingDefinition> made = makeTable();
        // Checks that row n belongs to the enumerator with value n. If two rows were swapped,
        // definition would return the wrong setting without any error; a debug build stops here
        // instead.
        for (std::size_t index = 0; index < made.size(); ++index)
            Q_ASSERT(made[index].key == SettingKey(index));
        return made;
    }();
    return rows;
}

// Picks the part of AppSettings that a row's access functions expect. The branch not taken is
// discarded at compile time, which lets one template return two unrelated types. A third settings
// type stops at the static_assert until it gets a branch of its own.
template <typename Holder>
Holder& holderIn(AppSettings& settings)
{
    if constexpr (std::is_same_v<Holder, MySQLSettings>) {
        return settings.mySQL();
    } else {
        static_assert(std::is_same_v<Holder, OllamaSettings>);
        return settings.ollama();
    }
}

// Gives null when the setting belongs to the other settings object, which is how the per-object
// functions below filter the table.
template <typename Holder>
const SettingAccess<Holder>* accessOf(const SettingDefinition& setting)
{
    return std::get_if<SettingAccess<Holder>>(&setting.access);
}

} // namespace

namespace settingkeys {

std::span<const SettingDefinition> all()
{
    return table();
}

// Relies on the row order checked in table(). A key beyond the last row makes at() throw
// std::out_of_range rather than read past the end.
const SettingDefinition& definition(SettingKey key)
{
    return table().at(std::size_t(key));
}

QString name(SettingKey key)
{
    return definition(key).name;
}

// Names are compared exactly, including case. The result points into the static table, so the
// caller must not delete it.
const SettingDefinition* find(const QString& name)
{
    const auto& rows = table();
    const auto found = std::find_if(rows.begin(), rows.end(),
                                    [&](const SettingDefinition& row) { return row.name == name; });
    return found == rows.end() ? nullptr : &*found;
}

// Falls back separately for each format, because what counts as unusable differs. The row's range
// is not applied to stored numbers; it limits typed text in parse.
QVariant read(const PreferenceStore& store, SettingKey key)
{
    const SettingDefinition& setting = definition(key);
    switch (setting.format) {
    case SettingFormat::wholeNumber: {
        // The store answers 0 for nothing stored as well as for a stored 0.
        const qint64 number = store.integer(setting.name);
        // With nothing stored, mysql_port reads as 3306 and ollama_port as 11434, while a stored
        // 3307 comes back as 3307.
        return number == 0 ? setting.fallback : QVariant(number);
    }
    case SettingFormat::choice: {
        const std::optional<QString> stored = store.string(setting.name);
        // The membership test also covers a stored name that is not, or no longer, among the
        // choices: "slow" under upload_mode reads as "exact".
        return stored && setting.choices.contains(*stored) ? QVariant(*stored) : setting.fallback;
    }
    case SettingFormat::text:
    case SettingFormat::secret:
        break;
    }
    // Only an absent value gives the fallback here. An empty string that the store does return is
    // passed on as it is, and isSet then counts it as not set.
    return store.string(setting.name).value_or(setting.fallback.toString());
}

void write(PreferenceStore& store, SettingKey key, const QVariant& value)
{
    const SettingDefinition& setting = definition(key);
    // Secrets have no business in the preference store, so callers must sort them out before
    // coming here. The assertion guards that rule in debug builds only.
    Q_ASSERT(setting.format != SettingFormat::secret);
    if (setting.format == SettingFormat::wholeNumber)
        store.setInteger(setting.name, value.toLongLong());
    else
        store.setString(setting.name, value.toString());
}

// The two alternatives of the result are told apart by type, so accepted text must be wrapped in
// QVariant. Returning the bare QString would select the refusal alternative and turn valid input
// into an error message.
std::variant<QVariant, QString> parse(const SettingDefinition& setting, const QString& text)
{
    switch (setting.format) {
    case SettingFormat::text:
        // An empty std::function tests as false, so rows without this check skip it. The
        // two-argument arg fills both places in one pass, so a "%2" typed by the user is shown
        // literally and not replaced by the setting's name.
        if (setting.accepts && !setting.accepts(text))
            return setting.refusal.arg(text, setting.name);
        // Runs only after accepts has agreed. The returned text is final and gets no placeholders
        // filled in.
        if (setting.refusalFor)
            if (QString refusal = setting.refusalFor(text); !refusal.isEmpty())
                return refusal;
        return QVariant(text);
    case SettingFormat::wholeNumber: {
        bool ok = false;
        // Surrounding spaces are allowed: " 3307 " gives 3307. Text such as "33x", an empty text
        // or a number too large for qint64 clears ok and is refused.
        const qint64 number = text.trimmed().toLongLong(&ok);
        if (!ok)
            return setting.refusal.arg(text, setting.name);
        // Both bounds are included. For mysql_port, "70000" gives "'70000' is not a port number;
        // mysql_port takes a whole number from 1 to 65535." A typed "0" is refused as well. The
        // chained arg calls are harmless to the text, since anything that parsed as a number
        // contains no percent sign.
        if (setting.range && (number < setting.range->first || number > setting.range->second))
            return setting.outOfRange.arg(text, setting.name)
                .arg(setting.range->first)
                .arg(setting.range->second);
        return QVariant(number);
    }
    case SettingFormat::choice:
        // Choices are not trimmed or case-folded. For upload_mode, "slow" gives "'slow' is not an
        // upload mode; use exact or fast."
        if (!setting.choices.contains(text))
            return setting.refusal.arg(text, inWords(setting.choices, QStringLiteral("or")));
        return QVariant(text);
    case SettingFormat::secret:
        break;
    }
    // Never repeat what was given for a secret.
    return setting.refusal.arg(setting.name);
}

// The visitor is compiled once for each access type and takes the settings type from HolderType,
// so holderIn and the access functions always agree. The row's format plays no part, so a secret's
// value is returned too.
QVariant value(AppSettings& settings, const SettingDefinition& setting)
{
    return std::visit(
        [&](const auto& access) {
            using Holder = typename std::decay_t<decltype(access)>::HolderType;
            return access.read(holderIn<Holder>(settings));
        },
        setting.access);
}

// The value must already have the row's stored form; nothing is parsed or range-checked on the way
// to the setter.
void assign(AppSettings& settings, const SettingDefinition& setting, const QVariant& value)
{
    std::visit(
        [&](const auto& access) {
            using Holder = typename std::decay_t<decltype(access)>::HolderType;
            access.assign(holderIn<Holder>(settings), value);
        },
        setting.access);
}

// Text is not trimmed, so a single space counts as set. A number must be above 0, which makes both
// 0 and negative values count as missing.
bool isSet(const SettingDefinition& setting, const QVariant& value)
{
    if (setting.format == SettingFormat::wholeNumber)
        return value.toLongLong() > 0;
    return !value.toString().isEmpty();
}

// Reads the object itself, not the store. A MySQLSettings holding host "localhost", port 3306 and
// an empty database and username gives mysql_database and mysql_username. An empty password is not
// reported, because its row is not marked as needed.
template <typename Holder>
QStringList missingForUpload(const Holder& holder)
{
    QStringList missing;
    for (const SettingDefinition& setting : table()) {
        const SettingAccess<Holder>* access = accessOf<Holder>(setting);
        if (access && setting.neededForUpload && !isSet(setting, access->read(holder)))
            missing << setting.name;
    }
    return missing;
}

// The template bodies live in this source file, so other files can link only against the
// instantiations listed here. A further settings type needs its own line.
template QStringList missingForUpload<MySQLSettings>(const MySQLSettings&);
template QStringList missingForUpload<OllamaSettings>(const OllamaSettings&);

// Covers both settings objects in one pass by going through value, so MySQL and Ollama names come
// out together in table order.
QStringList missingForUpload(AppSettings& settings)
{
    QStringList missing;
    for (const SettingDefinition& setting : table()) {
        if (setting.neededForUpload && !isSet(setting, value(settings, setting)))
            missing << setting.name;
    }
    return missing;
}

// Depends on the table alone, not on current values, so the result is the same on every call.
template <typename Holder>
QStringList neededForUpload()
{
    QStringList needed;
    for (const SettingDefinition& setting : table()) {
        if (accessOf<Holder>(setting) && setting.neededForUpload)
            needed << setting.name;
    }
    return needed;
}

// Needed for the same linking reason as the missingForUpload instantiations above.
template QStringList neededForUpload<MySQLSettings>();
template QStringList neededForUpload<OllamaSettings>();

QString inWords(const QStringList& names, const QString& conjunction)
{
    // With fewer than two names there is nothing to join: an empty list gives an empty string and
    // a single name stands alone. The guard also keeps first and last from being called on an
    // empty list.
    if (names.size() < 2)
        return names.join(QString());
    return names.first(names.size() - 1).join(QStringLiteral(", ")) + u' ' + conjunction + u' '
           + names.last();
}

} // namespace settingkeys
} // namespace talvessa
