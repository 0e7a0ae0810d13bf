#pragma once

#include "records/DemoType.h"

#include <QString>

namespace talvessa {

// The table a data set is uploaded into, with its column definitions.
// Both are fixed program text, never user input.
struct DataSetTable {
    QString tableName;
    QString columns;
    // An expression over a row that gives its record's id(): a resume
    // compares the last stored row with the record it should be.
    QString identity;
};

// The table of `type`, as its data-set description gives it.
DataSetTable dataSetTable(DemoType type);

} // namespace talvessa
