#pragma once

#include "records/JSONReadError.h"

#include <exception>

namespace talvessa {

// The rule both upload modes follow for a record that fails: a cancel stays
// a cancel (it is thrown again from here); anything else becomes
// JSONReadError::parseError naming the record's line, with the failing
// step's own words. A failed batch insert names the row that failed,
// counted from `line`, the batch's first.
JSONReadError recordFailure(qint64 line, const std::exception_ptr& failure);

} // namespace talvessa
