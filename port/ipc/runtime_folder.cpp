/*
 * Chooses the per-user folder for shared objects and turns an object's kind and name into a file
 * path inside it. Both functions report failure with an empty string, which callers must check
 * before opening anything. The folder is looked up, made and checked again on each call.
 */
#include "port/ipc/runtime_folder.h"

#include "port/sys/log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace port {

// A variable that is set but empty counts as unset, and the next choice is tried.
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

    // An existing entry is no error here, whatever it is; the check below decides on it. mkdir
    // makes one level only, so the parent must exist.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        PORT_LOG_ERROR("ipc", "cannot make the runtime folder %s: %s", path.c_str(), std::strerror(errno));
        return {};
    }
    // A folder in a shared place that someone else made could be used to watch or steer our
    // objects: take only a real folder of our own.
    struct stat info {};
    // lstat does not follow a link, so a symbolic link standing at this path is refused even when
    // it leads to a folder of this user.
    if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
        PORT_LOG_ERROR("ipc", "the runtime folder %s is not a folder of this user", path.c_str());
        return {};
    }
    return path;
}

std::string runtimeObjectPath(const char* kind, const std::string& name) {
    if (name.empty())
        return {};
    std::string folder = runtimeFolder();
    if (folder.empty())
        return {};
    static const char kHex[] = "0123456789ABCDEF";
    std::string file = std::string(kind) + ".";
    // '%' is itself escaped, as %25, so two names cannot give the same file. For kind "registry",
    // "A\B" becomes "registry.A%5CB". The unsigned type keeps `c >> 4` within 0 to 15 for bytes
    // above 127.
    for (unsigned char c : name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '_' || c == '.';
        if (plain) {
            file += static_cast<char>(c);
        } else {
            file += '%';
            file += kHex[c >> 4];
            file += kHex[c & 15];
        }
    }
    return folder + "/" + file;
}

} // namespace port
