/*
 * Turns engine paths into Linux paths and errno values into the engine's error codes, with one
 * last-error value per thread. resolvePath runs translatePath first, then walks the result
 * component by component and lists a folder only where the exact name is missing from it. The
 * translation sets the last error to success and the walk leaves it alone, even where nothing
 * matches. Code that goes on to make a system call has to record that call's failure itself
 * through setLastError.
 */
#include "port/sys/filesystem_standin.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

namespace port {

namespace {

thread_local u32 tLastError = kErrorSuccess;

char foldAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equalNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (foldAscii(a[i]) != foldAscii(b[i]))
            return false;
    }
    return true;
}

// lstat does not follow links, so a link whose target is gone still counts as an exact match.
bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// "save" gives ".", "/a" gives "/" and "/a/b" gives "/a".
std::string parentFolder(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool findNoCase(const std::string& folder, const std::string& name, std::string& found) {
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return false;
    bool any = false;
    while (const dirent* entry = readdir(dir)) {
        std::string candidate = entry->d_name;
        // readdir returns names in no fixed order, so the scan runs to the end and keeps the
        // smallest. With "Save" and "SAVE" both present, "SAVE" wins.
        if (equalNoCase(candidate, name) && (!any || candidate < found)) {
            found = candidate;
            any = true;
        }
    }
    closedir(dir);
    return any;
}

} // namespace

u32 lastError() {
    return tLastError;
}
void setLastError(u32 code) {
    tLastError = code;
}

u32 errorFromErrno(int errnoValue) {
    switch (errnoValue) {
    case 0:
        return kErrorSuccess;
    case ENOENT:
        return kErrorFileNotFound;
    case ENOTDIR:
        return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
        return kErrorAccessDenied;
    case ENOMEM:
        return kErrorNotEnoughMemory;
    case EWOULDBLOCK:
        return kErrorSharingViolation;
    case EINVAL:
        return kErrorInvalidParameter;
    case ENAMETOOLONG:
        return kErrorFilenameTooLong;
    default:
        return kErrorGeneralFailure;
    }
}

u32 pathErrorFromErrno(int errnoValue, const std::string& linuxPath) {
    if (errnoValue == ENOENT || errnoValue == ENOTDIR) {
        struct stat st;
        const std::string folder = parentFolder(linuxPath);
        return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? kErrorFileNotFound
                                                                     : kErrorPathNotFound;
    }
    return errorFromErrno(errnoValue);
}

bool translatePath(const char* enginePath, std::string& linuxPath) {
    if (!enginePath || !*enginePath) {
        setLastError(kErrorPathNotFound);
        return false;
    }
    linuxPath = enginePath;
    for (char& c : linuxPath) {
        if (c == '\\')
            c = '/';
    }
    setLastError(kErrorSuccess);
    return true;
}

bool resolvePath(const char* enginePath, std::string& linuxPath) {
    std::string written;
    if (!translatePath(enginePath, written))
        return false;
    std::vector<std::string> parts;
    size_t start = 0;
    // Empty pieces from doubled or trailing slashes are dropped: "a//b/" yields "a" and "b".
    while (start <= written.size()) {
        size_t slash = written.find('/', start);
        if (slash == std::string::npos)
            slash = written.size();
        if (slash > start)
            parts.push_back(written.substr(start, slash - start));
        start = slash + 1;
    }
    const bool absolute = written[0] == '/';
    std::string current = absolute ? "" : ".";
    bool matching = true;
    for (const std::string& part : parts) {
        std::string next = current + "/" + part;
        // Below a component without a match there is no folder to list, so the rest is appended
        // untested. For "data/x.bin" with "Data" on disk, the walk goes "./Data", then
        // "./Data/x.bin".
        if (matching && part != "." && part != ".." && !exists(next)) {
            std::string onDisk;
            if (findNoCase(current.empty() ? "/" : current, part, onDisk))
                next = current + "/" + onDisk;
            else
                matching = false;
        }
        current = next;
    }
    // A path made only of slashes has no components and is kept as translated.
    if (parts.empty())
        current = written;
    else if (!absolute)
        current.erase(0, 2); // the "./" the walk started from
    linuxPath = current;
    return true;
}

u64 fileTimeFromUnix(s64 seconds, u32 nanoseconds) {
    // The epoch is 11644473600 seconds, so 1 second and 500 ns give 116444736010000005. Times
    // before 1601 give 0, because the unsigned result cannot hold them.
    const s64 secondsSince1601 = seconds + static_cast<s64>(kFileTimeUnixEpoch / 10000000u);
    if (secondsSince1601 < 0)
        return 0;
    return static_cast<u64>(secondsSince1601) * 10000000u + nanoseconds / 100u;
}

} // namespace port
