#include "port/iodriver/register_file_layout.h"
#include "port/sys/log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace port::detail {

namespace {

// The platform runtime folder: the setting PLATFORM_RUNTIME_DIR, else
// "$XDG_RUNTIME_DIR/platform-runtime", else "/tmp/platform-runtime-<uid>". Read on every call so
// each test can have a folder of its own.
std::string runtimeFolder() {
    std::string path;
    const char* setting = std::getenv("PLATFORM_RUNTIME_DIR");
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (setting && *setting)
        path = setting;
    else if (xdg && *xdg)
        path = std::string(xdg) + "/platform-runtime";
    else
        path = "/tmp/platform-runtime-" + std::to_string(geteuid());

    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        PORT_LOG_ERROR("iodriver", "cannot make the runtime folder %s: %s", path.c_str(),
                       std::strerror(errno));
        return {};
    }
    // In a shared place someone else could have made the folder to watch or steer the board.
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
        PORT_LOG_ERROR("iodriver", "the runtime folder %s is not a folder of this user", path.c_str());
        return {};
    }
    return path;
}

} // namespace

std::string registerFilePath(u32 device) {
    std::string folder = runtimeFolder();
    if (folder.empty())
        return {};
    return folder + "/mapping.iodriver-" + std::to_string(device);
}

} // namespace port::detail
