#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <variant>

namespace talvessa {

class AppSettings;
class MySQLSettings;
class OllamaSettings;
class PreferenceStore;

// Every stored setting, in the order `talvessa config` lists them. What each
// one is lives in one table (SettingKeys.cpp); the settings objects, the
// command line and the missing-settings message all read it from there. A new
// setting is one enumerator here and one row there, besides its property on
// the settings object that holds it.
enum class SettingKey {
    mysqlHost,
    mysqlPort,
    mysqlDatabase,
    mysqlUsername,
    mysqlVectorDialect,
    mysqlTls,
    mysqlTlsCa,
    uploadMode,
    uploadReplace,
    ollamaHost,
    ollamaPort,
    ollamaSelectedModel,
    ollamaExtraServers,
    mysqlPassword,
};

// How a setting is written as text, checked and kept. Values travel as
// QVariant in the form they are stored in: text, or a qint64 for numbers.
enum class SettingFormat {
    // Any text, kept exactly as given; set when not empty.
    text,
    // A whole number kept as an integer; nothing or 0 stored reads as the
    // default; set when above 0.
    wholeNumber,
    // One of a fixed set of names, kept as the name; any other stored text
    // reads as the default.
    choice,
    // Kept in the credential store (earlier builds kept it in the preference
    // store); never shown and never taken as text.
    secret,
};

// Which settings object holds a setting, and how its value is read from and
// assigned to that object (assignment stores it as the object always does).
template <typename Holder>
struct SettingAccess {
    using HolderType = Holder;
    std::function<QVariant(const Holder&)> read;
    std::function<void(Holder&, const QVariant&)> assign;
};

struct SettingDefinition {
    SettingKey key;
    // The preference key, or for a secret the credential-store item's name.
    QString name;
    SettingFormat format = SettingFormat::text;
    // The value while nothing usable is stored.
    QVariant fallback;
    // choice: the names it takes, in the order they are offered.
    QStringList choices = {};
    // The answer to malformed text. A whole number: %1 the text, %2 the
    // setting's name. A choice: %1 the text, %2 the choices in words. A
    // secret, refused as text and never repeated: %1 the setting's name.
    QString refusal = {};
    // text: whether a text is taken; refused with `refusal` (%1 the text,
    // %2 the setting's name) when not. Empty: any text is taken.
    std::function<bool(const QString&)> accepts = {};
    // text: why a text is refused, in its own words, or nothing when it is
    // taken; asked after `accepts`. Empty: no such check.
    std::function<QString(const QString&)> refusalFor = {};
    // wholeNumber: the lowest and highest number taken as text; others are
    // refused with `outOfRange` (%1 the text, %2 the setting's name, %3 and
    // %4 the bounds). Nothing: any whole number.
    std::optional<std::pair<qint64, qint64>> range = {};
    QString outOfRange = {};
    // An upload does not start while this value is not set (see SettingFormat).
    bool neededForUpload = false;
    // A further settings object is one more alternative here.
    std::variant<SettingAccess<MySQLSettings>, SettingAccess<OllamaSettings>> access;
};

namespace settingkeys {

// Every setting, in SettingKey order.
std::span<const SettingDefinition> all();
const SettingDefinition& definition(SettingKey key);
QString name(SettingKey key);
// Nothing when no setting has that name.
const SettingDefinition* find(const QString& name);

// The stored value, or the fallback while nothing usable is stored. For a
// secret this is the plain-text value of earlier builds.
QVariant read(const PreferenceStore& store, SettingKey key);
// Writes a value that is not a secret under its key.
void write(PreferenceStore& store, SettingKey key, const QVariant& value);

// The value that `text` stands for, or the refusal text.
std::variant<QVariant, QString> parse(const SettingDefinition& setting, const QString& text);
// The value the settings object holds now, in its stored form.
QVariant value(AppSettings& settings, const SettingDefinition& setting);
void assign(AppSettings& settings, const SettingDefinition& setting, const QVariant& value);

// Whether `value` counts as set for an upload.
bool isSet(const SettingDefinition& setting, const QVariant& value);
// Names of the settings an upload needs that are not set, in key order.
template <typename Holder>
QStringList missingForUpload(const Holder& holder);
QStringList missingForUpload(AppSettings& settings);
// Names of every setting of that object that an upload needs, in key order.
template <typename Holder>
QStringList neededForUpload();

// "a, b and c" (conjunction "and"): names listed for a person to read.
QString inWords(const QStringList& names, const QString& conjunction);

} // namespace settingkeys
} // namespace talvessa
