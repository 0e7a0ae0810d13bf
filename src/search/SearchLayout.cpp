/*
 * Fixes for each data set which table columns a result shows, which hold vectors and how a row is
 * named in messages. The builders fill one layout each, and searchLayout hands out references to
 * them. selectStatement turns a layout into SQL whose column order TableScan relies on, since it
 * finds the vectors and the file by position, not by name. identify takes the values of such a row
 * in the same order and cuts long ones with shortened.
 */
#include "search/SearchLayout.h"

#include "workflow/DataSetTable.h"

namespace talvessa {

namespace {

using Kind = SearchLayout::Column::Kind;

SearchLayout quoraLayout()
{
    SearchLayout layout;
    layout.type = DemoType::quora;
    layout.tableName = dataSetTable(DemoType::quora).tableName;
    layout.columns = {{QStringLiteral("question"), Kind::text}};
    layout.vectors = {{QStringLiteral("vector"), 0, QStringLiteral("question")}};
    return layout;
}

SearchLayout curriculaLayout()
{
    SearchLayout layout;
    layout.type = DemoType::curricula;
    layout.tableName = dataSetTable(DemoType::curricula).tableName;
    layout.columns = {{QStringLiteral("name"), Kind::text},
                      {QStringLiteral("profession"), Kind::text},
                      {QStringLiteral("email"), Kind::text},
                      {QStringLiteral("summarizedText"), Kind::text},
                      {QStringLiteral("invitationMail"), Kind::text},
                      {QStringLiteral("jsonCVData"), Kind::json}};
    // The vector is that of the PDF's text, which only the file holds.
    layout.vectors = {{QStringLiteral("vector"), -1, QStringLiteral("CV")}};
    layout.fileColumn = QStringLiteral("file");
    return layout;
}

SearchLayout ragLayout()
{
    SearchLayout layout;
    layout.type = DemoType::rag;
    layout.tableName = dataSetTable(DemoType::rag).tableName;
    layout.columns = {
        {QStringLiteral("chapter"), Kind::integer}, {QStringLiteral("chunk"), Kind::integer},
        {QStringLiteral("schunk"), Kind::integer},  {QStringLiteral("language"), Kind::integer},
        {QStringLiteral("chunkText"), Kind::text},  {QStringLiteral("schunkText"), Kind::text}};
    // textColumn counts from 0 in the list above: 4 is chunkText and 5 is schunkText, so
    // reordering the columns means changing these indexes and those in identify.
    layout.vectors = {{QStringLiteral("vector"), 4, QStringLiteral("chunk")},
                      {QStringLiteral("vector2"), 5, QStringLiteral("sub-chunk")}};
    return layout;
}

} // namespace

QString SearchLayout::selectStatement(bool withFile) const
{
    QStringList names;
    for (const Column& column : columns)
        names << column.name;
    // For the curricula table this puts the columns at 0 to 5, the vector at 6 and the file, when
    // asked for, at 7, which is where TableScan::visit looks for them.
    for (const Vector& vector : vectors)
        names << vector.column;
    if (withFile && !fileColumn.isEmpty())
        names << fileColumn;
    return QStringLiteral("SELECT ") + names.join(QStringLiteral(", ")) + QStringLiteral(" FROM ")
           + tableName;
}

QString SearchLayout::identify(const QStringList& values, int vector) const
{
    const auto value = [&](int index) {
        return index < values.size() ? values.at(index) : QString();
    };
    switch (type) {
    case DemoType::quora:
        return value(0);
    case DemoType::curricula:
        return QStringLiteral("%1, %2: %3").arg(value(0), value(1), shortened(value(3), 80));
    case DemoType::rag:
        return QStringLiteral("chapter %1, chunk %2, sub-chunk %3, matching its %4: %5")
            .arg(value(0), value(1), value(2), vectors.at(vector).label,
                 shortened(value(vectors.at(vector).textColumn), 80));
    }
    Q_UNREACHABLE();
}

const SearchLayout& searchLayout(DemoType type)
{
    // Built once, on the first call; callers may keep the reference, as TableScan does, because
    // the objects last until the program ends.
    static const SearchLayout quora = quoraLayout();
    static const SearchLayout curricula = curriculaLayout();
    static const SearchLayout rag = ragLayout();
    switch (type) {
    case DemoType::quora:
        return quora;
    case DemoType::curricula:
        return curricula;
    case DemoType::rag:
        return rag;
    }
    Q_UNREACHABLE();
}

QString shortened(const QString& text, qsizetype length)
{
    const QString simple = text.simplified();
    if (simple.size() <= length)
        return simple;
    qsizetype cut = simple.lastIndexOf(u' ', length);
    // With length 80, a last space at 70 cuts there; a last space at 30, or none (-1), is below
    // 40, so the text is cut at 80 inside a word.
    if (cut < length / 2)
        cut = length;
    return simple.left(cut) + QChar(0x2026);
}

} // namespace talvessa
