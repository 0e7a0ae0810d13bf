/*
 * Runs ICU regular expressions over QString text, converting to ICU's string type on the way in
 * and back on the way out. The pattern is compiled once, and each search makes its own matcher
 * from it. Copies of an IcuRegex therefore share the compiled pattern but no search state.
 */
#include "platform/IcuRegex.h"

#include "platform/IcuText.h"

#include <unicode/regex.h>

namespace talvessa {

IcuRegex::IcuRegex(std::shared_ptr<icu::RegexPattern> pattern)
    : m_pattern(std::move(pattern))
{}

std::optional<IcuRegex> IcuRegex::compile(const QString& pattern)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::shared_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(toUnicodeString(pattern), 0, parseError, status));
    if (U_FAILURE(status) || !compiled)
        return std::nullopt;
    return IcuRegex(std::move(compiled));
}

QList<IcuRegex::Match> IcuRegex::findAll(const QString& text) const
{
    QList<Match> matches;
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to this string instead of copying it, so it must be a named local that
    // outlives the matcher.
    const icu::UnicodeString input = toUnicodeString(text);
    std::unique_ptr<icu::RegexMatcher> matcher(m_pattern->matcher(input, status));
    if (U_FAILURE(status))
        return matches;
    while (matcher->find(status) && U_SUCCESS(status)) {
        const int32_t start = matcher->start(status);
        const int32_t end = matcher->end(status);
        // ICU gives an end index, Match a length: a match from 2 to 5 becomes start 2, length 3.
        Match match{start, end - start, {}};
        for (int32_t group = 1; group <= matcher->groupCount(); ++group)
            match.groups.append(fromUnicodeString(matcher->group(group, status)));
        matches.append(match);
    }
    return matches;
}

QString IcuRegex::replaceAll(const QString& text, const QString& replacement) const
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = toUnicodeString(text);
    std::unique_ptr<icu::RegexMatcher> matcher(m_pattern->matcher(input, status));
    if (U_FAILURE(status))
        return text;
    const icu::UnicodeString result = matcher->replaceAll(toUnicodeString(replacement), status);
    // A replacement ICU rejects, such as one naming a group the pattern lacks, leaves the text as
    // it was.
    return U_SUCCESS(status) ? fromUnicodeString(result) : text;
}

} // namespace talvessa
