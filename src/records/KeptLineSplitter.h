#pragma once

#include <QString>
#include <QStringView>

namespace talvessa {

// Splits text that arrives in pieces into lines at U+000A, U+000B, U+000C
// and U+000D (each on its own, so CR LF leaves an empty line between them)
// and passes on the kept lines: those holding more than spaces (category
// Zs) and tabs, untrimmed, in order.
class KeptLineSplitter {
public:
    // Calls keep(QStringView line) for every kept line that `text` completes.
    // The view is valid during the call only.
    template <typename Keep>
    void append(QStringView text, Keep&& keep)
    {
        const char16_t* units = text.utf16();
        const qsizetype size = text.size();
        qsizetype start = 0;
        for (qsizetype i = 0; i < size; ++i) {
            if (units[i] > 0x0D || units[i] < 0x0A)
                continue;
            if (m_partial.isEmpty()) {
                keepIfNotBlank(QStringView(units + start, i - start), keep);
            } else {
                m_partial.append(QStringView(units + start, i - start));
                keepIfNotBlank(QStringView(m_partial), keep);
                m_partial.resize(0);
            }
            start = i + 1;
        }
        m_partial.append(QStringView(units + start, size - start));
    }

    // The text has ended: passes on its last line, if kept.
    template <typename Keep>
    void finish(Keep&& keep)
    {
        keepIfNotBlank(QStringView(m_partial), keep);
        m_partial.clear();
    }

    static bool isBlank(QStringView line)
    {
        for (const QChar c : line) {
            if (c != u'\t' && c.category() != QChar::Separator_Space)
                return false;
        }
        return true;
    }

private:
    template <typename Keep>
    static void keepIfNotBlank(QStringView line, Keep& keep)
    {
        if (!isBlank(line))
            keep(line);
    }

    QString m_partial;
};

} // namespace talvessa
