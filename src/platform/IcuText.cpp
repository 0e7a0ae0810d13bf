#include "platform/IcuText.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>

namespace talvessa {

icu::UnicodeString toUnicodeString(const QString& text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()),
                              static_cast<int32_t>(text.size()));
}

QString fromUnicodeString(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

namespace {

// How many leading code units are ASCII, and whether a CR lies among them.
struct AsciiPrefix {
    qsizetype length = 0;
    bool hasCarriageReturn = false;
};

AsciiPrefix asciiPrefix(const QString& text, qsizetype limit)
{
    AsciiPrefix prefix;
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype end = std::min(limit, text.size());
    qsizetype i = 0;
    for (; i < end && units[i] < 0x80; ++i)
        prefix.hasCarriageReturn = prefix.hasCarriageReturn || units[i] == u'\r';
    prefix.length = i;
    return prefix;
}

// Building a break iterator costs far more than using one: each thread
// keeps one for all its texts.
icu::BreakIterator* characterBreaks()
{
    thread_local const std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_FAILURE(status) ? nullptr : std::move(made);
    }();
    return iterator.get();
}

// Calls visit(start, end) for each grapheme cluster until it returns false.
template <typename Visit>
void forEachCluster(const QString& text, Visit visit)
{
    icu::BreakIterator* it = characterBreaks();
    if (!it) {
        // Without break data fall back to code points, never to nothing.
        for (qsizetype i = 0; i < text.size();) {
            const qsizetype next =
                i + ((text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1);
            if (!visit(i, next))
                return;
            i = next;
        }
        return;
    }
    // The iterator reads the QString's own buffer; no copy.
    UErrorCode status = U_ZERO_ERROR;
    UText input = UTEXT_INITIALIZER;
    utext_openUChars(&input, reinterpret_cast<const UChar*>(text.utf16()),
                     static_cast<int64_t>(text.size()), &status);
    it->setText(&input, status);
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        if (!visit(start, end))
            break;
    }
    // Let go of the text before it can go away.
    static const icu::UnicodeString nothing;
    it->setText(nothing);
    utext_close(&input);
}

} // namespace

QStringList graphemeClusters(const QString& text)
{
    QStringList clusters;
    forEachCluster(text, [&](qsizetype start, qsizetype end) {
        clusters.append(text.mid(start, end - start));
        return true;
    });
    return clusters;
}

qsizetype graphemeCount(const QString& text)
{
    // Between two ASCII characters there is always a boundary, except
    // inside CR LF: an ASCII text needs no break iterator.
    const AsciiPrefix prefix = asciiPrefix(text, text.size());
    if (prefix.length == text.size())
        return prefix.hasCarriageReturn ? text.size() - text.count(QStringLiteral("\r\n"))
                                        : text.size();
    qsizetype count = 0;
    forEachCluster(text, [&](qsizetype, qsizetype) {
        ++count;
        return true;
    });
    return count;
}

QString leftGraphemes(const QString& text, qsizetype count)
{
    // The first `count` characters are ASCII and so is the one after them
    // (or there is none): they are `count` clusters.
    const AsciiPrefix prefix = asciiPrefix(text, count + 1);
    if (!prefix.hasCarriageReturn && (prefix.length > count || prefix.length == text.size()))
        return text.left(count);
    qsizetype taken = 0;
    qsizetype endOfTaken = 0;
    forEachCluster(text, [&](qsizetype, qsizetype end) {
        if (taken == count)
            return false;
        ++taken;
        endOfTaken = end;
        return true;
    });
    return text.left(endOfTaken);
}

} // namespace talvessa
