/*
 * Cleans, joins and splits path strings and asks the port layer to do the file system work.
 * makeFullPath is the main chain: it puts gCurrentDir before a relative path, then runs
 * normalizePath and splitPath on the result. Text is walked with nextChar, because the second byte
 * of a two-byte character can have the value of a backslash. Results pass through storeResult or
 * refuse, which leave a code in gLastError for lastFileSystemError.
 */
#include "engine/core/stream/path.h"

#include "port/sys/filesystem.h"

#include <atomic>
#include <cstring>

namespace {

// Written only by setCurrentDir, at start-up.
char gCurrentDir[kPathBufferSize] = {};
// One code for all threads: the atomic keeps each access whole, but a call on another thread can
// replace the code before the caller reads it.
std::atomic<u32> gLastError{0};

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

bool isLeadByte(char c) {
    // Where char is signed, bytes from 0x80 up are negative, so without the cast this would never
    // be true.
    return static_cast<unsigned char>(c) >= 0x80;
}

// Steps over one character: two bytes for a two-byte character (unless its second byte is missing).
const char* nextChar(const char* p) {
    return (isLeadByte(*p) && p[1]) ? p + 2 : p + 1;
}

// Copies at most `limit` bytes of `length` and terminates.
void copyCut(char* out, const char* text, size_t length, size_t limit) {
    if (length > limit)
        length = limit;
    std::memcpy(out, text, length);
    out[length] = '\0';
}

// The index of the last real backslash (not the second byte of a two-byte character) at or before
// `limit`, or -1.
long lastBackslashAtOrBefore(const char* text, long limit) {
    // The walk has to start at the front: seen from the back, a backslash byte cannot be told from
    // the second half of a character. A negative limit finds nothing and gives -1.
    long found = -1;
    for (const char* p = text; *p && p - text <= limit; p = nextChar(p)) {
        if (*p == '\\')
            found = p - text;
    }
    return found;
}

void clearParts(PathParts* parts) {
    parts->mFullPath[0] = '\0';
    parts->mDirectory[0] = '\0';
    parts->mDrive[0] = '\0';
    parts->mFileName[0] = '\0';
    parts->mBaseName[0] = '\0';
    parts->mExtension[0] = '\0';
}

bool storeResult(bool ok) {
    // Stored on success as well, so a code found here does not by itself mean that the last call
    // failed.
    gLastError.store(port::lastError(), std::memory_order_relaxed);
    return ok;
}

bool refuse(u32 code) {
    gLastError.store(code, std::memory_order_relaxed);
    return false;
}

bool tooLong(const char* path) {
    // Null passes as not too long; sanitizePath then turns it into an empty path.
    return path && std::strlen(path) > kMaxPathLength;
}

// A path the system can take as it is: "\\server", "C:...", and this platform's rooted "\home\op".
bool isAbsolute(const char* path) {
    if (isSeparator(path[0]))
        return true;
    for (const char* p = path; *p; p = nextChar(p)) {
        if (*p == ':')
            return true;
    }
    return false;
}

bool createMissingDirectory(const char* path) {
    char clean[kPathBufferSize];
    sanitizePath(clean, path);
    // Does not test for existence first, so makeDirectoryPath gets the port's own reason for a
    // failure.
    return storeResult(port::createDirectory(clean));
}

} // namespace

char* sanitizePath(char* buffer, const char* path) {
    buffer[0] = '\0';
    if (!path || tooLong(path))
        return buffer;
    size_t length = std::strlen(path);
    std::memcpy(buffer, path, length + 1);
    const char* p = buffer;
    // The two backslashes that open a server path are legal and are stepped over before the search
    // for doubled separators.
    if (p[0] == '\\' && p[1] == '\\')
        p += 2;
    for (; *p; p = nextChar(p)) {
        if (isSeparator(p[0]) && isSeparator(p[1])) {
            // A doubled separator empties the whole path instead of being repaired: "C:\a\\b"
            // becomes "". Callers then pass the empty string on to the port.
            buffer[0] = '\0';
            break;
        }
    }
    return buffer;
}

bool makeFullPath(PathParts* parts, const char* path) {
    // Leaves both the parts and the error code untouched; makeDirectoryPath sets a code for this
    // case itself.
    if (!path)
        return false;
    if (tooLong(path)) {
        clearParts(parts);
        return refuse(port::kErrorFilenameTooLong);
    }
    // The current directory, a backslash and the path: room for both at their longest.
    char work[2 * kPathBufferSize];
    if (isAbsolute(path)) {
        std::strcpy(work, path);
    } else {
        // Until setCurrentDir has succeeded this length is 0, and "a\b" becomes "\a\b". A
        // directory that ends in a backslash gives a doubled one, which normalizePath folds.
        size_t directoryLength = std::strlen(gCurrentDir);
        std::memcpy(work, gCurrentDir, directoryLength);
        work[directoryLength] = '\\';
        std::strcpy(work + directoryLength + 1, path);
    }
    normalizePath(work);
    // Measured after normalizing, because folding can bring a long joined path back within the
    // limit.
    if (std::strlen(work) > kMaxPathLength) {
        clearParts(parts);
        return refuse(port::kErrorFilenameTooLong);
    }
    std::strcpy(parts->mFullPath, work);
    splitPath(parts);
    return true;
}

// Works in place: no step writes more bytes than it consumes, so out never overtakes in. Leading
// backslashes are all kept, which preserves "\\server"; later runs of either separator become one
// backslash.
void normalizePath(char* path) {
    char* out = path;
    const char* in = path;
    while (*in == '\\')
        *out++ = *in++;
    bool afterSeparator = out != path;
    while (*in) {
        if (isLeadByte(*in) && in[1]) {
            *out++ = *in++;
            *out++ = *in++;
            afterSeparator = false;
        } else if (in[0] == '.' && in[1] == '.' && in[2] == '\\') {
            // Back over the separator just written and the name before it, to the backslash before
            // that name, never before the buffer's start.
            long back = lastBackslashAtOrBefore(path, static_cast<long>(out - path) - 2);
            // For "C:\a\b\..\c" seven bytes are written when ".." is met, so the search limit is 5
            // and finds the backslash at 4. Writing resumes there and the result is "C:\a\c".
            out = path + (back < 0 ? 0 : back);
            *out++ = '\\';
            in += 3;
            afterSeparator = true;
        } else if (isSeparator(*in)) {
            if (!afterSeparator)
                *out++ = '\\';
            ++in;
            afterSeparator = true;
        } else {
            *out++ = *in++;
            afterSeparator = false;
        }
    }
    *out = '\0';
}

// Expects mFullPath to be normalized, since only backslashes separate names here.
// "C:\data\map.tar.gz" gives drive "C", directory "C:\data", file name "map.tar.gz", base name
// "map" and extension "tar.gz".
void splitPath(PathParts* parts) {
    const char* full = parts->mFullPath;
    const char* colon = nullptr;
    const char* lastBackslash = nullptr;
    for (const char* p = full; *p; p = nextChar(p)) {
        if (*p == ':' && !colon)
            colon = p;
        else if (*p == '\\')
            lastBackslash = p;
    }
    // The same limit serves the directory, base name and extension, so none of those arrays may be
    // smaller than mFileName.
    const size_t fieldLimit = sizeof parts->mFileName - 1;
    if (full[0] == '\\' && full[1] == '\\')
        copyCut(parts->mDrive, full, 2, 2);
    else if (colon)
        copyCut(parts->mDrive, full, static_cast<size_t>(colon - full), 2);

    const char* name = full;
    if (lastBackslash) {
        // The backslash itself is left out, so the directory of "C:\x" is "C:" and that of "\x" is
        // empty.
        copyCut(parts->mDirectory, full, static_cast<size_t>(lastBackslash - full), fieldLimit);
        name = lastBackslash + 1;
    } else {
        parts->mDirectory[0] = '\0';
    }
    copyCut(parts->mFileName, name, std::strlen(name), fieldLimit);

    const char* dot = nullptr;
    for (const char* p = parts->mFileName; *p; p = nextChar(p)) {
        if (*p == '.') {
            dot = p;
            // The first dot decides, so a name such as ".cfg" has an empty base name.
            break;
        }
    }
    if (dot) {
        copyCut(parts->mBaseName, parts->mFileName, static_cast<size_t>(dot - parts->mFileName), fieldLimit);
        copyCut(parts->mExtension, dot + 1, std::strlen(dot + 1), fieldLimit);
    } else {
        std::strcpy(parts->mBaseName, parts->mFileName);
        parts->mExtension[0] = '\0';
    }
}

bool fileExists(const char* path) {
    if (tooLong(path))
        return refuse(port::kErrorFilenameTooLong);
    char clean[kPathBufferSize];
    sanitizePath(clean, path);
    // Directories must count as existing too: createDirectory and makeDirectoryPath ask this about
    // them.
    return storeResult(port::fileAttributes(clean) != port::kInvalidFileAttributes);
}

bool createDirectory(const char* path) {
    if (tooLong(path))
        return refuse(port::kErrorFilenameTooLong);
    if (fileExists(path))
        return refuse(port::kErrorAlreadyExists);
    return createMissingDirectory(path);
}

bool makeDirectoryPath(const char* path) {
    PathParts parts;
    if (!makeFullPath(&parts, path))
        return path ? false : refuse(port::kErrorPathNotFound);
    // Only the directory part is made: "C:\a\b\file" and "C:\a\b\" both ask for "C:\a\b".
    char level[sizeof parts.mDirectory];
    std::strcpy(level, parts.mDirectory);
    u32 failure = port::kErrorPathNotFound;
    for (;;) {
        if (fileExists(level)) {
            // Either the whole directory is there, or this level exists and the one below it
            // could not be made.
            if (std::strcmp(level, parts.mDirectory) == 0)
                return true;
            break;
        }
        // With only "C:\a" present and "C:\a\b\c" wanted, creating "c" fails, the level is cut to
        // "C:\a\b" and that is created. The walk then restarts at the full directory, creates it,
        // and the next pass finds it and returns true.
        if (createMissingDirectory(level)) {
            std::strcpy(level, parts.mDirectory);
            continue;
        }
        // Saved now because the next fileExists overwrites the stored code; the last failed
        // creation is what the caller gets to see.
        failure = gLastError.load(std::memory_order_relaxed);
        long cut = lastBackslashAtOrBefore(level, static_cast<long>(std::strlen(level)));
        if (cut < 0)
            break;
        // Cuts the deepest name off, so the next pass tries the parent.
        level[cut] = '\0';
    }
    return refuse(failure);
}

bool moveFile(const char* from, const char* to) {
    if (tooLong(from) || tooLong(to))
        return refuse(port::kErrorFilenameTooLong);
    char cleanFrom[kPathBufferSize];
    char cleanTo[kPathBufferSize];
    sanitizePath(cleanFrom, from);
    sanitizePath(cleanTo, to);
    return storeResult(port::moveFile(cleanFrom, cleanTo));
}

bool copyFile(const char* from, const char* to) {
    return storeResult(port::copyFile(from, to));
}

bool setCurrentDir(const char* path) {
    if (tooLong(path))
        return refuse(port::kErrorFilenameTooLong);
    if (!storeResult(port::setCurrentDirectory(path)))
        return false;
    // Copied only after the port accepted the directory, so a refused change keeps the old one.
    // The length check above makes sure it fits.
    std::strcpy(gCurrentDir, path);
    return true;
}

const char* getCurrentDir() {
    return gCurrentDir;
}

u32 lastFileSystemError() {
    return gLastError.load(std::memory_order_relaxed);
}

void setLastFileSystemError(u32 code) {
    gLastError.store(code, std::memory_order_relaxed);
}
