/*
 * Lays the joined text out once, as a word-wrapped label would, and turns the space before the
 * word into a line break if a line would otherwise start inside the word.
 */
#include "ui/UnbrokenWord.h"

#include <QFont>
#include <QTextLayout>
#include <QTextOption>

namespace talvessa {

namespace {

bool breaksInside(const QString& text, qsizetype start, qsizetype end, const QFont& font, int width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    bool inside = false;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // A start exactly at `start` already keeps the word whole: for a word from 5 to 12, a line
        // starting at 8 counts, one at 5 or 12 does not.
        if (line.textStart() > start && line.textStart() < end)
            inside = true;
    }
    layout.endLayout();
    return inside;
}

} // namespace

QString withWordUnbroken(const QString& before, const QString& word, const QString& after,
                         const QFont& font, int width)
{
    const QString plain = before + word + after;
    const bool moveWord =
        width > 0 && before.endsWith(u' ')
        && breaksInside(plain, before.size(), before.size() + word.size(), font, width);
    if (!moveWord)
        return (before + word + after).toHtmlEscaped();
    return before.chopped(1).toHtmlEscaped() + QStringLiteral("<br>") + word.toHtmlEscaped()
           + after.toHtmlEscaped();
}

} // namespace talvessa
