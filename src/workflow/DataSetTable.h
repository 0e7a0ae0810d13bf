#pragma once

#include "records/DemoType.h"

#include <QString>

namespace talvessa {

// The table a data set is uploaded into, with its column definitions.
// Both are fixed program text, never user input.
struct DataSetTable {
    QString tableName;
    QString columns;
};

// The table of `type`, as its data-set description gives it.
DataSetTable dataSetTable(DemoType type);

} // namespace talvessa
