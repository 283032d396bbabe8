#include "updater/update_names.h"

namespace pendrel {

bool isPlainFileName(const std::string& name) {
  constexpr size_t longestName = 255;  // what Linux file systems allow for one name
  if (name.empty() || name == "." || name == ".." || name.size() > longestName) return false;
  return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace pendrel
