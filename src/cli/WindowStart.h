#pragma once

#include <QString>

#include <optional>

namespace talvessa {

// Why the window cannot open with these arguments in this environment, as the
// text for standard error; nothing when it can. Read before any toolkit
// object exists: the toolkit aborts without a display, and it would ignore
// arguments it does not know.
std::optional<QString> windowStartProblem(int argc, char** argv);

} // namespace talvessa
