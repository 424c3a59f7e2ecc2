#pragma once

#include <string>

namespace port {

// The folder that holds every object shared with the platform's other processes: named events,
// mutexes, mappings, pipes and volatile registry keys. It is the setting PLATFORM_RUNTIME_DIR
// (read on every call, so a test can give each case a folder of its own), else
// "$XDG_RUNTIME_DIR/platform-runtime", else "/tmp/platform-runtime-<uid>". Created when missing.
// Empty when the folder cannot be made or is not a folder of this user.
std::string runtimeFolder();

// The file in the runtime folder that stands for the object `name` of kind `kind` ("event",
// "mutex", "mapping", "pipe", "registry"). Characters other than letters, digits, '-', '.' and
// '_' are written as %XX, so every name gets a file of its own and none leaves the folder.
// Empty when there is no runtime folder or the name is empty.
std::string runtimeObjectPath(const char* kind, const std::string& name);

} // namespace port
