#pragma once

#include <QString>

namespace talvessa {

// Replaces the typographic ligatures U+FB00..U+FB06 by the letters they stand
// for ("ﬁ" becomes "fi"); nothing else is changed.
QString expandLigatures(const QString& text);

// Prepares a PDF's text for embedding, in three passes: every run of tab, line
// feed, form feed, carriage return and category Z characters becomes one space;
// category Z characters and U+000A..U+000D, U+0085 are trimmed at both ends;
// then only user-perceived characters whose first code point is alphabetic,
// numeric, punctuation or white space are kept.
QString cleanExtractedText(const QString& text);

} // namespace talvessa
