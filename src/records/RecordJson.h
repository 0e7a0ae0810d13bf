#pragma once

#include "platform/JsonReader.h"

namespace talvessa {

// Reads the JSON objects of data-set lines, with texts a user understands
// when a record's key is missing, null or of the wrong JSON type.
const JsonReader& recordJson();

} // namespace talvessa
