#pragma once

#include "search/SearchLayout.h"
#include "search/TableVerify.h"
#include "search/TopMatches.h"

#include <QJsonArray>
#include <QJsonObject>

#include <vector>

namespace talvessa {

// One result as an object: its rank, its similarity, which text matched and
// the row's stored columns (integers as numbers, a JSON column as JSON).
QJsonObject matchJson(const SearchLayout& layout, const Match& match, int rank);
QJsonArray matchesJson(const SearchLayout& layout, const std::vector<Match>& matches);

QJsonObject verifyReportJson(const VerifyReport& report);

// A result's full row for a person to read: each column on its own lines.
QString matchText(const SearchLayout& layout, const Match& match, int rank);

} // namespace talvessa
