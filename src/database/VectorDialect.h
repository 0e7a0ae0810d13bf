#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace talvessa {

// How the target server spells vector columns and vector values. The
// statements keep their tables, columns and bound values in every dialect;
// only the column type and the value expression differ.
enum class VectorDialect {
    f32,     // VECTOR(768,F32) columns, the vector text bound as the value
    mariadb, // VECTOR(768) columns, VEC_FromText(?) (MariaDB 11.7 and later)
    mysql,   // VECTOR(768) columns, STRING_TO_VECTOR(?) (MySQL 9)
    json,    // JSON columns, the vector text bound as the value (any server)
    // The first of f32, mariadb and mysql that the server accepts, else
    // json; resolved once connected (MySQLUploader::resolveVectorDialect).
    automatic,
};

// The dialects a server may be asked about, in the order `automatic` tries
// them.
inline constexpr VectorDialect concreteVectorDialects[] = {
    VectorDialect::f32, VectorDialect::mariadb, VectorDialect::mysql, VectorDialect::json};

// The name the dialect is stored and typed as: "f32", "mariadb", "mysql",
// "json" or "auto".
QString vectorDialectName(VectorDialect dialect);
// Every dialect's name, in declaration order.
QStringList vectorDialectNames();
// The dialect of a stored name; nothing for any other text (exact match).
std::optional<VectorDialect> vectorDialectFromName(const QString& name);

// The number of values a vector column of the dialect holds; nothing for
// json, whose column takes any length, and for an unresolved automatic.
std::optional<qsizetype> vectorColumnSize(VectorDialect dialect);

// The column type that replaces VECTOR(768,F32) in column definitions;
// for automatic, a description of the choice ("chosen by the server").
QString vectorColumnType(VectorDialect dialect);
// The value expression of one vector placeholder in an INSERT statement.
QString vectorValueExpression(VectorDialect dialect);

} // namespace talvessa
