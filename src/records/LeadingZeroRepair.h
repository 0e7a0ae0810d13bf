#pragma once

#include <QString>
#include <QStringView>

namespace talvessa {

// The leading-zero repair of the RAG data set, for text that arrives in
// pieces: every match of ":" [\t\n\f\r\p{Z}]* "0"+ (\p{Nd}+) becomes ": " and
// the captured digits ("007" gives "7", "00" gives "0"), scanning from the
// start without overlaps, as an ICU regular expression would. A match whose
// colon lies inside a JSON string literal is left as it is; the string state
// starts afresh at every line end (U+000A to U+000D), so one broken line
// cannot turn the strings of the lines after it inside out. A match may run
// over line ends; its text is held back until it is decided.
class LeadingZeroRepair {
public:
    // Appends to `out` the repaired text of `text` as far as it is decided.
    void append(QStringView text, QString& out);
    // The input has ended: appends what was held back.
    void finish(QString& out);

private:
    enum class Phase { none, spaces, zeros, digits };

    void take(char32_t codePoint, QStringView units, QString& out);
    // Decides the held-back match candidate and writes it out.
    void settle(QString& out);
    void trackStrings(char32_t codePoint);

    bool m_inString = false;
    bool m_escaped = false;
    char16_t m_highSurrogate = 0;

    Phase m_phase = Phase::none;
    bool m_colonInString = false;
    QString m_held; // the colon and what followed it so far
    qsizetype m_zeros = 0;
    qsizetype m_digitsStart = 0;
};

} // namespace talvessa
