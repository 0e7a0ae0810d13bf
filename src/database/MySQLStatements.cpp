/*
 * Builds the SQL texts by joining fixed table and column names with the pieces that depend on the
 * vector dialect. The single-row inserts leave their values as placeholders, and
 * multiRowInsertStatement extends such a text to several rows. The order of columns here has to
 * match the order in which the uploader binds its values.
 */
#include "database/MySQLStatements.h"

namespace talvessa {

QString createTableStatement(const QString& tableName, const QString& columns,
                             VectorDialect dialect)
{
    QString definitions = columns;
    // The match is exact, including case and spacing: "VECTOR(768, F32)" would pass through
    // unchanged.
    definitions.replace(QStringLiteral("VECTOR(768,F32)"), vectorColumnType(dialect));
    return QStringLiteral("CREATE TABLE IF NOT EXISTS ") + tableName + QStringLiteral(" (")
           + definitions + QStringLiteral(");");
}

QString clearTableStatement(const QString& tableName)
{
    return QStringLiteral("DELETE FROM ") + tableName;
}

QString countRowsStatement(const QString& tableName)
{
    return QStringLiteral("SELECT COUNT(*) FROM ") + tableName;
}

QString quoraInsertStatement(VectorDialect dialect, const QString& suffix)
{
    return QStringLiteral("INSERT INTO quora") + suffix
           + QStringLiteral(" (question, vector) VALUES (?, ") + vectorValueExpression(dialect)
           + QStringLiteral(")");
}

QString curriculaInsertStatement(VectorDialect dialect, const QString& suffix)
{
    return QStringLiteral("INSERT INTO curriculums2") + suffix
           + QStringLiteral(" (name, profession, email, summarizedText, invitationMail, "
                            "jsonCVData, vector, file) VALUES (?, ?, ?, ?, ?, ?, ")
           + vectorValueExpression(dialect) + QStringLiteral(", ?)");
}

QString ragInsertStatement(VectorDialect dialect, const QString& suffix)
{
    // Used for both vector columns, so each contributes one placeholder: the sixth and the eighth.
    const QString vector = vectorValueExpression(dialect);
    return QStringLiteral("INSERT INTO rag2") + suffix
           + QStringLiteral(" (chapter, chunk, schunk, language, chunkText, vector, "
                            "schunkText, vector2) VALUES (?, ?, ?, ?, ?, ")
           + vector + QStringLiteral(", ?, ") + vector + QStringLiteral(")");
}

QString multiRowInsertStatement(const QString& insertStatement, qsizetype rows)
{
    const QString marker = QStringLiteral(" VALUES ");
    // Everything after the last marker is taken as the tuple, so the statement must contain "
    // VALUES " and end with its tuple.
    const QString tuple = insertStatement.mid(insertStatement.lastIndexOf(marker) + marker.size());
    QString statement = insertStatement;
    statement.reserve(insertStatement.size() + (rows - 1) * (tuple.size() + 2));
    // Starts at 1 because the statement already holds one tuple. With "(?, ?)" and 3 rows, two
    // copies of ", (?, ?)" add 16 characters, as reserved above.
    for (qsizetype row = 1; row < rows; ++row)
        statement += QStringLiteral(", ") + tuple;
    return statement;
}

} // namespace talvessa
