#pragma once

#include <QByteArrayView>
#include <QtGlobal>

namespace talvessa {

// One row of a result as the client library holds it while it is read: the
// bytes are valid only during the call that was given the view.
class RowView {
public:
    RowView(char** values, const unsigned long* lengths, const bool* binary, int columns)
        : m_values(values)
        , m_lengths(lengths)
        , m_binary(binary)
        , m_columns(columns)
    {}

    int columnCount() const { return m_columns; }
    bool isNull(int column) const { return m_values[column] == nullptr; }
    // The value's bytes: UTF-8 text, or the raw bytes of a binary column.
    QByteArrayView value(int column) const
    {
        return {m_values[column], qsizetype(m_values[column] ? m_lengths[column] : 0)};
    }
    // Whether the column holds binary bytes (a BLOB or a VECTOR) rather than text.
    bool isBinary(int column) const { return m_binary[column]; }

private:
    char** m_values;
    const unsigned long* m_lengths;
    const bool* m_binary;
    int m_columns;
};

} // namespace talvessa
