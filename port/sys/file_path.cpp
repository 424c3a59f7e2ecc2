/*
 * Turns an engine path into a system path and, when the exact spelling is not on disk, looks for
 * one that differs only in the case of ASCII letters. resolveNoCase splits the path and walks it
 * from the root or the working directory, searching a folder only where the exact entry is
 * missing. The functions keep no state and report through return values, leaving the last error
 * alone.
 */
#include "port/sys/file_path.h"
#include "port/sys/system_error.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

namespace port::file_path {

namespace {

char foldAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool isDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Uses lstat, so a symbolic link counts as present even when its target is gone.
bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The entry of `folder` equal to `name` without regard to case; the smallest such name byte-wise
// when several differ only in case, so the choice does not depend on the order on disk.
bool findNoCase(const std::string& folder, const std::string& name, std::string* found) {
    // The walk over an absolute path starts with an empty folder name, which stands for the root.
    DIR* dir = opendir(folder.empty() ? "/" : folder.c_str());
    if (!dir)
        return false;
    bool any = false;
    while (const dirent* entry = readdir(dir)) {
        std::string candidate = entry->d_name;
        if (equalNoCase(candidate, name) && (!any || candidate < *found)) {
            *found = candidate;
            any = true;
        }
    }
    closedir(dir);
    return any;
}

} // namespace

std::string toSystemPath(const char* enginePath) {
    std::string path = enginePath ? enginePath : "";
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
    return path;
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

std::string parentFolder(const std::string& systemPath) {
    size_t slash = systemPath.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return systemPath.substr(0, slash);
}

u32 missingPathError(const std::string& systemPath) {
    return isDirectory(parentFolder(systemPath)) ? kErrorFileNotFound : kErrorPathNotFound;
}

// For /Data/MAPS/a.bin with only /data/maps on disk, the walk takes /data, then /data/maps, and
// ends with kErrorFileNotFound because only the last part is missing. The output is written only
// on success.
u32 resolveNoCase(const std::string& systemPath, std::string* resolved) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= systemPath.size()) {
        size_t slash = systemPath.find('/', start);
        if (slash == std::string::npos)
            slash = systemPath.size();
        if (slash > start)
            parts.push_back(systemPath.substr(start, slash - start));
        start = slash + 1;
    }
    bool absolute = !systemPath.empty() && systemPath[0] == '/';
    std::string current = absolute ? "" : ".";
    for (size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        std::string next = current + "/" + parts[i];
        if (parts[i] != "." && parts[i] != ".." && !exists(next)) {
            std::string onDisk;
            if (!findNoCase(current, parts[i], &onDisk))
                return last ? kErrorFileNotFound : kErrorPathNotFound;
            next = current + "/" + onDisk;
        }
        // Links are followed here, and a plain file in the middle of the path counts as a missing
        // folder.
        if (!last && !isDirectory(next))
            return kErrorPathNotFound;
        current = next;
    }
    if (parts.empty())
        current = absolute ? "/" : ".";
    else if (!absolute)
        current.erase(0, 2); // the "./" the walk started from
    *resolved = current;
    return kErrorSuccess;
}

} // namespace port::file_path
