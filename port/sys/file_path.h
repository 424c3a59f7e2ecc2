#pragma once

// Local to port/sys: the step from an engine path to the name handed to the system, shared by the
// file and directory calls.

#include "port/sys/types.h"

#include <string>

namespace port::file_path {

// The Linux form of an engine path (backslashes become slashes).
std::string toSystemPath(const char* enginePath);

// Finds an existing entry for `systemPath` when the exact name does not exist, matching each
// component without regard to case (ASCII letters only; other bytes exactly), folder by folder.
// Returns kErrorSuccess with the name on disk in `resolved`, kErrorFileNotFound when only the last
// component is missing, kErrorPathNotFound when a folder on the way is.
u32 resolveNoCase(const std::string& systemPath, std::string* resolved);

// The error for a path the system reported missing: kErrorPathNotFound when its folder does not
// exist, else kErrorFileNotFound.
u32 missingPathError(const std::string& systemPath);

// The folder part of a system path ("." for a bare name, "/" for a name at the root).
std::string parentFolder(const std::string& systemPath);

// Byte comparison with ASCII letters folded to upper case.
bool equalNoCase(const std::string& a, const std::string& b);

} // namespace port::file_path
