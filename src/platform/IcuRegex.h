#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <unicode/regex.h>

#include <memory>
#include <optional>

namespace talvessa {

// A compiled ICU regular expression working on QString text.
class IcuRegex {
public:
    struct Match {
        qsizetype start = 0;  // in UTF-16 code units
        qsizetype length = 0; // in UTF-16 code units
        QStringList groups;   // capture groups 1..n; empty text for a group that took no part
    };

    // Tab, line feed, form feed, carriage return and Unicode category Z: the
    // white space ICU documents for \s. ICU itself also matches U+000B and
    // U+0085 with \s, so patterns that must leave those alone use this class.
    static inline const QString whiteSpaceClass = QStringLiteral("[\\t\\n\\f\\r\\p{Z}]");

    // Nothing when ICU rejects the pattern.
    static std::optional<IcuRegex> compile(const QString& pattern);

    // Every non-overlapping match, scanned from the start.
    QList<Match> findAll(const QString& text) const;

    // Replaces every match by `replacement`, which may use ICU's $n group references.
    QString replaceAll(const QString& text, const QString& replacement) const;

private:
    explicit IcuRegex(std::shared_ptr<icu::RegexPattern> pattern);

    std::shared_ptr<icu::RegexPattern> m_pattern;
};

} // namespace talvessa
