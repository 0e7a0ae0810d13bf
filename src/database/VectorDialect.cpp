/*
 * Maps each vector dialect to its stored name, column type, column size and value expression, from
 * which SQL for the target server can be built. One list of dialects drives both the listing of
 * names and the parsing of a name. automatic has a name but no size or usable column type, so it
 * has to be resolved to a concrete dialect before columns are defined.
 */
#include "database/VectorDialect.h"

namespace talvessa {

QString vectorDialectName(VectorDialect dialect)
{
    switch (dialect) {
    case VectorDialect::f32:
        return QStringLiteral("f32");
    case VectorDialect::mariadb:
        return QStringLiteral("mariadb");
    case VectorDialect::mysql:
        return QStringLiteral("mysql");
    case VectorDialect::json:
        return QStringLiteral("json");
    case VectorDialect::automatic:
        return QStringLiteral("auto");
    }
    return QStringLiteral("f32");
}

namespace {

// A dialect left out here would be missing from vectorDialectNames, and its stored name would not
// parse.
constexpr VectorDialect allDialects[] = {VectorDialect::f32, VectorDialect::mariadb,
                                         VectorDialect::mysql, VectorDialect::json,
                                         VectorDialect::automatic};

} // namespace

QStringList vectorDialectNames()
{
    QStringList names;
    for (VectorDialect dialect : allDialects)
        names << vectorDialectName(dialect);
    return names;
}

std::optional<VectorDialect> vectorDialectFromName(const QString& name)
{
    for (VectorDialect dialect : allDialects) {
        if (name == vectorDialectName(dialect))
            return dialect;
    }
    return std::nullopt;
}

std::optional<qsizetype> vectorColumnSize(VectorDialect dialect)
{
    if (dialect == VectorDialect::json || dialect == VectorDialect::automatic)
        return std::nullopt;
    // Has to agree with the 768 written into the column types below.
    return 768;
}

QString vectorColumnType(VectorDialect dialect)
{
    switch (dialect) {
    case VectorDialect::f32:
        return QStringLiteral("VECTOR(768,F32)");
    case VectorDialect::mariadb:
    case VectorDialect::mysql:
        return QStringLiteral("VECTOR(768)");
    case VectorDialect::json:
        return QStringLiteral("JSON");
    case VectorDialect::automatic:
        // A description for people, not SQL; it cannot go into a column definition.
        return QStringLiteral("the type the server accepts");
    }
    return QStringLiteral("VECTOR(768,F32)");
}

QString vectorValueExpression(VectorDialect dialect)
{
    switch (dialect) {
    case VectorDialect::mariadb:
        return QStringLiteral("VEC_FromText(?)");
    case VectorDialect::mysql:
        return QStringLiteral("STRING_TO_VECTOR(?)");
    case VectorDialect::f32:
    case VectorDialect::json:
    case VectorDialect::automatic:
        return QStringLiteral("?");
    }
    return QStringLiteral("?");
}

} // namespace talvessa
