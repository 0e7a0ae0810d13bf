/*
 * Turns raw extracted text into readable text in small passes, each of which returns a new string.
 * cleanExtractedText collapses white space, trims the ends and then filters grapheme clusters by
 * their first code point. expandLigatures is a separate pass that cleanExtractedText does not run,
 * so a caller that wants both has to call both. The only thing kept between calls is the compiled
 * white space pattern.
 */
#include "records/ExtractedText.h"

#include "platform/IcuRegex.h"
#include "platform/IcuText.h"

#include <unicode/uchar.h>

namespace talvessa {

namespace {

QString collapseWhiteSpace(const QString& text)
{
    // Not ICU's own \s, which would also swallow vertical tabs and U+0085.
    static const std::optional<IcuRegex> whiteSpaceRun =
        IcuRegex::compile(IcuRegex::whiteSpaceClass + QStringLiteral("+"));
    // Without a compiled pattern the text goes on uncollapsed rather than being lost.
    if (!whiteSpaceRun)
        return text;
    return whiteSpaceRun->replaceAll(text, QStringLiteral(" "));
}

bool isTrimmed(QChar c)
{
    // The ends are trimmed of more than the first pass collapses: U+000B and U+0085 go here, but
    // stay inside the text.
    const char16_t unit = c.unicode();
    if ((unit >= 0x0A && unit <= 0x0D) || unit == 0x85)
        return true;
    // Every character of category Z lies in the BMP, so no surrogate matches.
    const int8_t type = u_charType(unit);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

QString trim(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isTrimmed(text.at(start)))
        ++start;
    while (end > start && isTrimmed(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

char32_t firstCodePoint(const QString& cluster)
{
    // The cluster must not be empty, since at(0) is read either way. An unpaired surrogate is
    // returned as its own value.
    if (cluster.size() >= 2 && cluster.at(0).isHighSurrogate() && cluster.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(cluster.at(0), cluster.at(1));
    return cluster.at(0).unicode();
}

bool isKept(char32_t c)
{
    const auto codePoint = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(codePoint, UCHAR_ALPHABETIC))
        return true;
    // Wider than the decimal digits: "½" and "²" also have a numeric type.
    if (u_getIntPropertyValue(codePoint, UCHAR_NUMERIC_TYPE) != U_NT_NONE)
        return true;
    if (u_hasBinaryProperty(codePoint, UCHAR_WHITE_SPACE))
        return true;
    // Symbols and control characters end in the default case, so "C++" is reduced to "C".
    switch (u_charType(codePoint)) {
    case U_CONNECTOR_PUNCTUATION:
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
        return true;
    default:
        return false;
    }
}

QString keepReadableCharacters(const QString& text)
{
    QString kept;
    kept.reserve(text.size());
    // Whole clusters are judged, so a combining accent stays with its letter; tested alone it
    // would be dropped.
    for (const QString& cluster : graphemeClusters(text)) {
        if (!cluster.isEmpty() && isKept(firstCodePoint(cluster)))
            kept.append(cluster);
    }
    return kept;
}

} // namespace

QString expandLigatures(const QString& text)
{
    // U+FB00 ff, U+FB01 fi, U+FB02 fl, U+FB03 ffi, U+FB04 ffl, U+FB05 long s t, U+FB06 st.
    static const char16_t* const letters[] = {u"ff", u"fi", u"fl", u"ffi", u"ffl", u"st", u"st"};
    QString expanded;
    expanded.reserve(text.size());
    for (const QChar c : text) {
        // The offset from U+FB00 is the table index: U+FB03 gives 3, hence "ffi". The table order
        // must follow the code points.
        const char16_t unit = c.unicode();
        if (unit >= 0xFB00 && unit <= 0xFB06)
            expanded.append(QString::fromUtf16(letters[unit - 0xFB00]));
        else
            expanded.append(c);
    }
    return expanded;
}

QString cleanExtractedText(const QString& text)
{
    // The filter runs last, so spaces around a dropped symbol remain: "a € b" keeps two spaces
    // between the letters, and "10 €" ends in one.
    return keepReadableCharacters(trim(collapseWhiteSpace(text)));
}

} // namespace talvessa
