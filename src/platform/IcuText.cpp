#include "platform/IcuText.h"

#include <unicode/brkiter.h>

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

// Calls visit(start, end) for each grapheme cluster until it returns false.
template <typename Visit>
void forEachCluster(const QString& text, Visit visit)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) {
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
    const icu::UnicodeString input = toUnicodeString(text);
    it->setText(input);
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        if (!visit(start, end))
            return;
    }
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
    qsizetype count = 0;
    forEachCluster(text, [&](qsizetype, qsizetype) {
        ++count;
        return true;
    });
    return count;
}

QString leftGraphemes(const QString& text, qsizetype count)
{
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
