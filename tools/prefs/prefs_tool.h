#pragma once
// pendrel-prefs: reads and changes a preference file through the preference store itself,
// so what it writes is exactly what the program reads. Exit status: 0 done, 1 the command
// failed (missing file or entry, damaged file, write error), 2 bad arguments.

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace pendrel {

// Reads one password (one line, without its line end); false when none could be read.
using passwordReader = std::function<bool(std::string* password)>;

int runPrefsTool(const std::vector<std::string>& args, const passwordReader& readPassword, std::ostream& out,
                 std::ostream& err);

}  // namespace pendrel
