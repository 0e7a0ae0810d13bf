#include "records/LeadingZeroRepair.h"

#include <unicode/uchar.h>

namespace talvessa {

namespace {

bool isLineEnd(char32_t c)
{
    return c >= 0x0A && c <= 0x0D;
}

// The white space of the pattern: tab, line feed, form feed, carriage
// return and Unicode category Z (not U+000B, not U+0085).
bool isSpace(char32_t c)
{
    if (c < 0x80)
        return c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r' || c == u' ';
    const int8_t type = u_charType(UChar32(c));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

// \d of ICU: any decimal digit, not only 0 to 9.
bool isDigit(char32_t c)
{
    if (c < 0x80)
        return c >= u'0' && c <= u'9';
    return u_charType(UChar32(c)) == U_DECIMAL_DIGIT_NUMBER;
}

} // namespace

void LeadingZeroRepair::append(QStringView text, QString& out)
{
    const char16_t* units = text.utf16();
    const qsizetype size = text.size();
    qsizetype i = 0;
    if (m_highSurrogate != 0 && size > 0) {
        const char16_t pair[2] = {m_highSurrogate, units[0]};
        m_highSurrogate = 0;
        if (QChar::isLowSurrogate(units[0])) {
            take(QChar::surrogateToUcs4(pair[0], pair[1]), QStringView(pair, 2), out);
            i = 1;
        } else {
            take(pair[0], QStringView(pair, 1), out);
        }
    }
    // Runs of plain text outside a candidate are copied in one piece.
    qsizetype plainStart = i;
    for (; i < size; ++i) {
        const char16_t unit = units[i];
        const bool plain = m_phase == Phase::none && unit != u':' && unit != u'"' && unit != u'\\'
                           && !isLineEnd(unit) && !QChar::isSurrogate(unit);
        if (plain) {
            m_escaped = false;
            continue;
        }
        out.append(QStringView(units + plainStart, i - plainStart));
        if (QChar::isHighSurrogate(unit)) {
            if (i + 1 == size) {
                m_highSurrogate = unit;
                plainStart = size;
                return;
            }
            if (QChar::isLowSurrogate(units[i + 1])) {
                take(QChar::surrogateToUcs4(unit, units[i + 1]), QStringView(units + i, 2), out);
                ++i;
                plainStart = i + 1;
                continue;
            }
        }
        take(unit, QStringView(units + i, 1), out);
        plainStart = i + 1;
    }
    out.append(QStringView(units + plainStart, size - plainStart));
}

void LeadingZeroRepair::finish(QString& out)
{
    if (m_highSurrogate != 0) {
        const char16_t unit = m_highSurrogate;
        m_highSurrogate = 0;
        take(unit, QStringView(&unit, 1), out);
    }
    settle(out);
}

void LeadingZeroRepair::trackStrings(char32_t c)
{
    if (isLineEnd(c)) {
        m_inString = false;
        m_escaped = false;
    } else if (m_inString) {
        if (m_escaped)
            m_escaped = false;
        else if (c == u'\\')
            m_escaped = true;
        else if (c == u'"')
            m_inString = false;
    } else if (c == u'"') {
        m_inString = true;
    }
}

void LeadingZeroRepair::take(char32_t c, QStringView units, QString& out)
{
    switch (m_phase) {
    case Phase::none:
        break;
    case Phase::spaces:
        if (isSpace(c)) {
            m_held.append(units);
            trackStrings(c);
            return;
        }
        if (c == u'0') {
            m_phase = Phase::zeros;
            m_zeros = 1;
            m_held.append(units);
            trackStrings(c);
            return;
        }
        settle(out);
        break;
    case Phase::zeros:
        if (c == u'0') {
            ++m_zeros;
            m_held.append(units);
            trackStrings(c);
            return;
        }
        if (isDigit(c)) {
            m_phase = Phase::digits;
            m_digitsStart = m_held.size();
            m_held.append(units);
            trackStrings(c);
            return;
        }
        settle(out);
        break;
    case Phase::digits:
        if (isDigit(c)) {
            m_held.append(units);
            trackStrings(c);
            return;
        }
        settle(out);
        break;
    }

    if (c == u':') {
        // A candidate starts; the colon's string state decides its fate.
        m_phase = Phase::spaces;
        m_colonInString = m_inString;
        m_held.resize(0); // keeps its capacity for the next candidate
        m_held.append(u':');
        m_zeros = 0;
        trackStrings(c);
        return;
    }
    out.append(units);
    trackStrings(c);
}

void LeadingZeroRepair::settle(QString& out)
{
    if (m_phase == Phase::none)
        return;
    // Greedy zeros must leave one digit to the group: a single zero with
    // nothing after it is no match, two or more give the group "0".
    const bool matched = m_phase == Phase::digits || (m_phase == Phase::zeros && m_zeros >= 2);
    if (matched && !m_colonInString) {
        out.append(QStringLiteral(": "));
        if (m_phase == Phase::digits)
            out.append(QStringView(m_held).mid(m_digitsStart));
        else
            out.append(u'0');
    } else {
        // What follows the colon holds no colon, so no other match can
        // start inside it.
        out.append(m_held);
    }
    m_held.resize(0);
    m_phase = Phase::none;
}

} // namespace talvessa
