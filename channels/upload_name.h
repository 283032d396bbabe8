#pragma once
// The rule for a file name that comes from the viewer: one plain file name inside the upload
// folder, never a path, never a name that selects the folder itself or its parent.

#include <cstddef>
#include <string>
#include <string_view>

namespace pendrel {

enum class uploadNameProblem { none, empty, dot, dotDot, slash, nulByte, tooLong };

// nameMax is the longest name the upload folder's file system allows, in bytes.
uploadNameProblem checkUploadName(std::string_view name, size_t nameMax);
// Why a name was refused, for the viewer and the alert window.
const char* uploadNameProblemText(uploadNameProblem problem);

// A received name as a line of the alert window can show it: control characters become '?'
// and the name is cut to limit bytes, with "..." after a cut.
std::string printableName(std::string_view name, size_t limit = 80);

}  // namespace pendrel
