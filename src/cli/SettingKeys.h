#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace talvessa {

class AppSettings;

// The stored settings the command line can show and change, by their
// preference keys. Values are read from and assigned through the settings
// objects, so the usual storing rules apply.
namespace settingkeys {

// Every key in the order `config` prints them (the password is not among them).
QStringList all();
bool isKnown(const QString& key);
// The value the settings object holds now.
QString value(AppSettings& settings, const QString& key);
// Assigns the value; returns an error text when the value is malformed.
std::optional<QString> assign(AppSettings& settings, const QString& key, const QString& value);

// Keys whose value keeps an upload from starting, in key order.
QStringList missingForUpload(AppSettings& settings);

} // namespace settingkeys
} // namespace talvessa
