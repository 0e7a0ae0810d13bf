#pragma once

#include "platform/JsonReader.h"

namespace talvessa {

// Reads the JSON bodies of the Ollama server. A member that holds null
// counts as absent.
const JsonReader& responseJson();

} // namespace talvessa
