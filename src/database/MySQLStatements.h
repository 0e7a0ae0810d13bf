#pragma once

#include "database/VectorDialect.h"

#include <QString>

namespace talvessa {

// The statement texts of the uploader. Table names and column definitions
// are fixed program text; record values are never part of a statement, they
// are bound to its placeholders.

// "CREATE TABLE IF NOT EXISTS <table> (<columns>);" with every
// VECTOR(768,F32) in the columns replaced by the dialect's column type.
QString createTableStatement(const QString& tableName, const QString& columns,
                             VectorDialect dialect);
// "DELETE FROM <table>"
QString clearTableStatement(const QString& tableName);
// "SELECT COUNT(*) FROM <table>"
QString countRowsStatement(const QString& tableName);

// The inserts go to the data set's table, its name followed by `suffix`
// (a table filled beside it).
// quora: question, vector (2 placeholders).
QString quoraInsertStatement(VectorDialect dialect, const QString& suffix = {});
// curriculums2: name, profession, email, summarizedText, invitationMail,
// jsonCVData, vector, file (8 placeholders).
QString curriculaInsertStatement(VectorDialect dialect, const QString& suffix = {});
// rag2: chapter, chunk, schunk, language, chunkText, vector, schunkText,
// vector2 (8 placeholders).
QString ragInsertStatement(VectorDialect dialect, const QString& suffix = {});

// One of the insert statements above with its VALUES tuple repeated, so
// that it stores `rows` rows (at least 1) in one go.
QString multiRowInsertStatement(const QString& insertStatement, qsizetype rows);

} // namespace talvessa
