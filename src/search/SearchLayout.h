#pragma once

#include "records/DemoType.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace talvessa {

// How the rows of a data set's table are read back: the stored columns a
// result shows (never the vectors, never a PDF's bytes) and the vector
// columns, each with the text it was made from.
struct SearchLayout {
    struct Column {
        enum class Kind { text, integer, json };
        QString name;
        Kind kind = Kind::text;
    };
    struct Vector {
        QString column;
        // The index in `columns` of the text it was made from; -1 when that
        // text is not a column (the CV's PDF).
        int textColumn = -1;
        // What a match on it is called: "question", "CV", "chunk", "sub-chunk".
        QString label;
    };

    DemoType type = DemoType::quora;
    QString tableName;
    QList<Column> columns;
    QList<Vector> vectors;
    // A binary column read after the vectors (the CV's PDF), or empty.
    QString fileColumn;

    // SELECT the columns, then the vectors, then the file when `withFile`.
    // Every name is fixed program text.
    QString selectStatement(bool withFile = false) const;
    // A row's identifying text, naming the text its vector `vector` was made
    // from; `values` are its columns in order.
    QString identify(const QStringList& values, int vector) const;
};

const SearchLayout& searchLayout(DemoType type);

// `text` cut to about `length` characters at a word, with "…" when cut.
QString shortened(const QString& text, qsizetype length);

} // namespace talvessa
