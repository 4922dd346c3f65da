#pragma once
// Host file names: '\' separators become '/', and a part of the path that is not found as written
// is looked up ignoring letter case in its folder.

#include <cstdio>
#include <string>

namespace Platform {

// The path to use for name. Parts that exist nowhere are kept as written (a file to create).
std::string ResolvePath(const char* name);
// fopen on the resolved path; null for a null name or mode.
FILE* OpenFile(const char* name, const char* mode);

} // namespace Platform
