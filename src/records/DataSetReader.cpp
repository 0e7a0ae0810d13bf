/*
 * Offers the streaming classes as single calls that take a whole text or file and return the whole
 * result. For a text, finish() must follow the last append(), as it marks the end of the input.
 */
#include "records/DataSetReader.h"

#include "records/DataSetLineReader.h"
#include "records/KeptLineSplitter.h"
#include "records/LeadingZeroRepair.h"

namespace talvessa {

QString repairLeadingZeros(const QString& text)
{
    QString repaired;
    repaired.reserve(text.size());
    LeadingZeroRepair repair;
    repair.append(text, repaired);
    repair.finish(repaired);
    return repaired;
}

QStringList splitDataSetLines(const QString& text)
{
    QStringList lines;
    const auto keep = [&lines](QStringView line) { lines.append(line.toString()); };
    KeptLineSplitter splitter;
    splitter.append(text, keep);
    splitter.finish(keep);
    return lines;
}

QStringList loadDataSetLines(const QString& filePath, bool repair)
{
    DataSetLineReader reader(filePath, repair);
    QStringList lines;
    // The reader's constructor has already gone through the file to count, so the list grows once.
    lines.reserve(reader.count());
    while (std::optional<QString> line = reader.next())
        lines.append(std::move(*line));
    return lines;
}

} // namespace talvessa
