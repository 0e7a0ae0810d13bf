/*
 * Gives the search tests a running setup: a database, an embedding server on this machine, and
 * tables filled with rows whose vectors are computed in the test process. setUp must succeed
 * before the rest is used, since the database and uploader pointers are null until then and the
 * server has no address. Each fill call creates its table before it inserts.
 */
#pragma once

#include "database/MySQLStatements.h"
#include "database/MySQLUploader.h"
#include "database/VectorText.h"
#include "embedder/LexicalEmbedder.h"
#include "embedding/EmbeddingService.h"
#include "serve/OllamaCompatibleServer.h"
#include "support/TaskHelpers.h"
#include "support/TestDatabase.h"
#include "workflow/DataSetTable.h"

#include <QStringList>

#include <memory>

namespace talvessa::test {

// A database of its own on the test MariaDB (json vector columns) and the
// built-in lexical embedder served over loopback, so that stored vectors
// are exactly what the embedding server gives their texts now.
struct SearchFixture {
    std::unique_ptr<TestDatabase> database;
    OllamaCompatibleServer server;
    LexicalEmbedder embedder;
    std::shared_ptr<MySQLUploader> uploader;

    // Empty on success, else what is missing.
    QString setUp()
    {
        QString problem;
        database = TestDatabase::create(problem);
        if (!database)
            return problem;
        // Port 0 lets the system choose a free port; embeddings() reads the address back through
        // baseUrl().
        if (!server.listen(QHostAddress(QHostAddress::LocalHost), 0))
            return server.errorString();
        uploader = MySQLUploader::create(database->connectionSettings(VectorDialect::json));
        return {};
    }

    ~SearchFixture()
    {
        // The uploader is shut down while the database still exists: the members are destroyed
        // after this body in reverse order, the database last. The pointer is null when setUp
        // failed early.
        if (uploader)
            runTask(uploader->shutdown());
    }

    EmbeddingService embeddings() const
    {
        return EmbeddingService::forEndpoint(
            {server.baseUrl(), QStringLiteral("talvessa-lexical")});
    }

    QString vectorOf(const QString& text) { return vectorText(embedder.embed(text)); }

    bool createTable(DemoType type)
    {
        const DataSetTable table = dataSetTable(type);
        return database->execute(
            createTableStatement(table.tableName, table.columns, VectorDialect::json));
    }

    static QString quoted(const QString& text)
    {
        QString escaped = text;
        // Backslashes are doubled first. The other way round, the backslash put before a quote
        // would be doubled too, and the quote would end the SQL literal. It's becomes 'It\'s'.
        escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
        return u'\'' + escaped + u'\'';
    }

    // One quora row per question, each with its own vector.
    bool fillQuora(const QStringList& questions)
    {
        if (!createTable(DemoType::quora))
            return false;
        // Both texts go into one arg() call, which fills the markers in a single pass, so a %2
        // inside a question is stored as it stands.
        for (const QString& question : questions)
            if (!database->execute(QStringLiteral("INSERT INTO quora (question, vector) VALUES "
                                                  "(%1, %2)")
                                       .arg(quoted(question), quoted(vectorOf(question)))))
                return false;
        return true;
    }

    struct Chunk {
        int chapter;
        int chunk;
        int schunk;
        QString chunkText;
        QString schunkText;
    };
    // vector belongs to chunkText and vector2 to schunkText, so a row can match on either. The
    // numbers fill %1 to %3 first; one arg() call then places the four texts, whose own percent
    // signs are left alone.
    bool fillRAG(const QList<Chunk>& chunks)
    {
        if (!createTable(DemoType::rag))
            return false;
        for (const Chunk& c : chunks)
            if (!database->execute(
                    QStringLiteral("INSERT INTO rag2 (chapter, chunk, schunk, language, chunkText, "
                                   "vector, schunkText, vector2) VALUES (%1, %2, %3, 1, %4, %5, "
                                   "%6, %7)")
                        .arg(c.chapter)
                        .arg(c.chunk)
                        .arg(c.schunk)
                        .arg(quoted(c.chunkText), quoted(vectorOf(c.chunkText)),
                             quoted(c.schunkText), quoted(vectorOf(c.schunkText)))))
                return false;
        return true;
    }
};

// Tests rely on the order and the number of these texts: an index is compared with the row found,
// and the map test expects 5 points. The texts must differ, as only one may score 1.0000.
inline const QStringList sampleQuestions{
    QStringLiteral("How do I learn to play the guitar?"),
    QStringLiteral("What is the best way to cook rice?"),
    QStringLiteral("Why is the sky blue during the day?"),
    QStringLiteral("How can I improve my chess openings?"),
    QStringLiteral("Which programming language should I learn first?"),
};

} // namespace talvessa::test
