#pragma once

#include <QString>
#include <QStringList>
#include <unicode/unistr.h>

namespace talvessa {

// QString and ICU both hold UTF-16, so conversions are plain copies.
icu::UnicodeString toUnicodeString(const QString& text);
QString fromUnicodeString(const icu::UnicodeString& text);

// The user-perceived characters (extended grapheme clusters) of a text.
QStringList graphemeClusters(const QString& text);
qsizetype graphemeCount(const QString& text);
// The first `count` user-perceived characters (all when there are fewer).
QString leftGraphemes(const QString& text, qsizetype count);

} // namespace talvessa
