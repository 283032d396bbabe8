#pragma once
// Names the service gives for the files of an update are taken only as plain file names
// inside the application folder.

#include <string>

namespace pendrel {

// True for one plain name: not empty, not "." or "..", no '/', no NUL, at most 255 bytes.
bool isPlainFileName(const std::string& name);

}  // namespace pendrel
