/*
 * Renders search matches and verify reports for output, as JSON or as plain text. The layout
 * describes the columns and vectors, and a match holds its values in the same column order, so the
 * two must belong to the same search. matchesJson numbers the matches and hands each to matchJson,
 * while matchText formats a single match under a rank given by its caller.
 */
#include "search/SearchJson.h"

#include "search/TableSearch.h"

#include <QJsonDocument>

namespace talvessa {

QJsonObject matchJson(const SearchLayout& layout, const Match& match, int rank)
{
    // match.vector must be a valid index into layout.vectors, as at() does not accept one out of
    // range. The columns are inserted after these entries, so a column of the same name would
    // replace one.
    QJsonObject object{{QStringLiteral("rank"), rank},
                       {QStringLiteral("similarity"), match.similarity},
                       {QStringLiteral("matched"), layout.vectors.at(match.vector).label}};
    for (int column = 0; column < layout.columns.size(); ++column) {
        const SearchLayout::Column& info = layout.columns.at(column);
        const QString value = match.values.value(column);
        switch (info.kind) {
        case SearchLayout::Column::Kind::integer: {
            bool ok = false;
            const qint64 number = value.toLongLong(&ok);
            // Text that is not a whole number stays a string instead of turning into 0: "12"
            // becomes 12, "n/a" stays "n/a".
            object.insert(info.name, ok ? QJsonValue(number) : QJsonValue(value));
            break;
        }
        case SearchLayout::Column::Kind::json: {
            // Stored JSON is nested as real JSON, not as a quoted string. Text that does not parse
            // to an object or array is passed on unchanged, so nothing is lost.
            const QJsonDocument document = QJsonDocument::fromJson(value.toUtf8());
            if (document.isObject())
                object.insert(info.name, document.object());
            else if (document.isArray())
                object.insert(info.name, document.array());
            else
                object.insert(info.name, value);
            break;
        }
        case SearchLayout::Column::Kind::text:
            object.insert(info.name, value);
            break;
        }
    }
    return object;
}

QJsonArray matchesJson(const SearchLayout& layout, const std::vector<Match>& matches)
{
    QJsonArray array;
    int rank = 0;
    // The rank is raised before use, so the first match gets 1. Ranks follow the order of the
    // list, which is not sorted here.
    for (const Match& match : matches)
        array.append(matchJson(layout, match, ++rank));
    return array;
}

QJsonObject verifyReportJson(const VerifyReport& report)
{
    QJsonArray checks;
    for (const VerifyCheck& check : report.checks)
        checks.append(
            QJsonObject{{QStringLiteral("check"), check.name},
                        {QStringLiteral("passed"), check.passed},
                        {QStringLiteral("summary"), check.summary},
                        {QStringLiteral("failures"), QJsonArray::fromStringList(check.failures)}});
    // The overall result comes from the report itself, next to the single checks it covers.
    return QJsonObject{{QStringLiteral("table"), report.tableName},
                       {QStringLiteral("model"), report.model},
                       {QStringLiteral("passed"), report.passed()},
                       {QStringLiteral("checks"), checks}};
}

QString matchText(const SearchLayout& layout, const Match& match, int rank)
{
    // The rank fills %1 first; the similarity and the label then go in together, so a percent sign
    // in either is left alone.
    QString text =
        QStringLiteral("Rank %1, cosine similarity %2, matched on the %3\n")
            .arg(rank)
            .arg(similarityText(match.similarity), layout.vectors.at(match.vector).label);
    for (int column = 0; column < layout.columns.size(); ++column) {
        const QString& name = layout.columns.at(column).name;
        // A value of 60 UTF-16 units without a line feed stays beside its name; one of 61 becomes
        // a block. A block opens with two line breaks and closes with one, which leaves a blank
        // line between it and its neighbours.
        const QString value = match.values.value(column);
        // Short values on the line of their name, texts below it.
        if (value.size() <= 60 && !value.contains(u'\n'))
            text += QStringLiteral("\n%1: %2").arg(name, value);
        else
            text += QStringLiteral("\n\n%1:\n%2\n").arg(name, value);
    }
    return text;
}

} // namespace talvessa
