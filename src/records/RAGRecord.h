#pragma once

#include <QJsonObject>
#include <QString>

namespace talvessa {

// One text chunk of the RAG (book chunk) data set.
struct RAGRecord {
    qint64 chapter = 0;
    qint64 chunk = 0;
    QString chunkText;
    qint64 language = 0;
    qint64 schunk = 0;
    QString schunkText;

    // chapter-chunk-schunk, e.g. "3-12-1"; language takes no part.
    QString id() const;
    static RAGRecord fromJson(const QJsonObject& object);

    friend bool operator==(const RAGRecord&, const RAGRecord&) = default;
};

} // namespace talvessa
