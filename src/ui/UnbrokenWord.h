#pragma once

#include <QString>

class QFont;

namespace talvessa {

// `before`, `word` and `after` as rich text for a word-wrapped label `width`
// pixels wide in `font`. Where the lines would break inside `word` (a host
// name breaks after its hyphens), they break before it instead, so the word
// stays whole unless it is wider than the label. The texts are escaped.
QString withWordUnbroken(const QString& before, const QString& word, const QString& after,
                         const QFont& font, int width);

} // namespace talvessa
