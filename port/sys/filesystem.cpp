/*
 * Translates engine paths to Linux paths and performs file-system operations on them, reporting
 * failure through a per-thread error code. The calls that query, create, move or copy entries
 * first pass their paths through resolvePath, which swaps separators, drops a drive letter and
 * matches existing names without regard to case; the system call then runs on the result. errno is
 * saved or translated before a clean-up call can overwrite it, and fail or succeed stores the code
 * and gives the return value.
 */
#include "port/sys/filesystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

namespace port {
namespace {

thread_local u32 tLastError = kErrorSuccess;

bool fail(u32 code) {
    tLastError = code;
    return false;
}

bool succeed() {
    tLastError = kErrorSuccess;
    return true;
}

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

bool isLeadByte(char c) {
    return static_cast<unsigned char>(c) >= 0x80;
}

char upperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Names equal without regard to ASCII case; a two-byte character compares exactly, so its second
// byte is never folded as if it were a letter.
bool namesEqualNoCase(const char* a, const char* b) {
    while (*a && *b) {
        if (isLeadByte(*a)) {
            if (*a != *b || a[1] != b[1])
                return false;
            // Both names end after this byte, as b[1] was just found equal; stepping by two would
            // pass the terminators.
            if (!a[1])
                return true;
            a += 2;
            b += 2;
            continue;
        }
        if (upperAscii(*a) != upperAscii(*b))
            return false;
        ++a;
        ++b;
    }
    return *a == *b;
}

bool nameExists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// The entry of `folder` equal to `name` without regard to case (the first byte-wise of several);
// empty when none.
std::string findNoCase(const std::string& folder, const std::string& name) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return {};
    std::string best;
    while (const dirent* entry = ::readdir(dir)) {
        // Of README and Readme, both matching readme, README wins because E sorts before e,
        // whatever order readdir gives.
        if (namesEqualNoCase(entry->d_name, name.c_str()) &&
            (best.empty() || best.compare(entry->d_name) > 0))
            best = entry->d_name;
    }
    ::closedir(dir);
    return best;
}

// Trailing slashes go first, so /a/b/ gives /a and not /a/b; a bare name gives the working
// directory.
std::string parentFolder(const std::string& linuxPath) {
    std::string path = linuxPath;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

bool isDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Copies the bytes, permissions and modification time of an open regular file to `to`.
bool copyContents(int source, const struct stat& sourceStat, const std::string& to) {
    // The mode given to open is cut by the umask and ignored for a file that exists, which is why
    // fchmod sets it again after the copy.
    int target = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, sourceStat.st_mode & 07777);
    if (target < 0)
        return fail(pathErrorFromErrno(errno, to));
    std::vector<char> buffer(1 << 16);
    for (;;) {
        ssize_t got = ::read(source, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        // At the end of the file got is 0, so writeAll has nothing to do and the loop ends below.
        // A negative got never reaches writeAll, and either failure leaves its reason in errno.
        if (got < 0 || !writeAll(target, buffer.data(), static_cast<size_t>(got))) {
            u32 code = errorFromErrno(errno);
            ::close(target);
            ::unlink(to.c_str());
            return fail(code);
        }
        if (got == 0)
            break;
    }
    ::fchmod(target, sourceStat.st_mode & 07777);
    const struct timespec times[2] = {sourceStat.st_atim, sourceStat.st_mtim};
    ::futimens(target, times);
    // Some file systems report a delayed write error only at close, so the copy counts as done
    // only after close succeeds; otherwise the target is removed.
    if (::close(target) != 0) {
        u32 code = errorFromErrno(errno);
        ::unlink(to.c_str());
        return fail(code);
    }
    return succeed();
}

} // namespace

u32 lastError() {
    return tLastError;
}

void setLastError(u32 code) {
    tLastError = code;
}

// Several errno values share one code, and ENOENT gives kErrorFileNotFound even when a folder is
// missing; callers with a path at hand use pathErrorFromErrno to tell the two apart.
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
    case EROFS:
    case EISDIR:
        return kErrorAccessDenied;
    case EMFILE:
    case ENFILE:
        return kErrorTooManyOpenFiles;
    case EBADF:
        return kErrorInvalidHandle;
    case ENOMEM:
        return kErrorNotEnoughMemory;
    case EXDEV:
        return kErrorNotSameDevice;
    case ETXTBSY:
        return kErrorSharingViolation;
    case EEXIST:
        return kErrorAlreadyExists;
    case EINVAL:
        return kErrorInvalidParameter;
    case ENOSPC:
    case EDQUOT:
        return kErrorDiskFull;
    case ENOTEMPTY:
        return kErrorDirNotEmpty;
    case EBUSY:
        return kErrorBusy;
    case ENAMETOOLONG:
        return kErrorFilenameTooLong;
    case EIO:
        return kErrorIoDevice;
    default:
        return kErrorGeneralFailure;
    }
}

u32 pathErrorFromErrno(int errnoValue, const std::string& linuxPath) {
    if (errnoValue == ENOTDIR)
        return kErrorPathNotFound;
    // For a missing /a/b/c.txt the answer depends on /a/b: kErrorFileNotFound if it is a folder,
    // kErrorPathNotFound if not.
    if (errnoValue == ENOENT)
        return isDirectory(parentFolder(linuxPath)) ? kErrorFileNotFound : kErrorPathNotFound;
    return errorFromErrno(errnoValue);
}

namespace {

// translatePath without the last error: kErrorSuccess or the code it would set.
u32 translate(const char* enginePath, std::string& linuxPath) {
    linuxPath.clear();
    if (!enginePath || !*enginePath)
        return kErrorPathNotFound;
    const char* p = enginePath;
    // Two leading separators mean a network path, which has no Linux form here.
    if (isSeparator(p[0]) && isSeparator(p[1]))
        return kErrorBadNetPath;
    // A drive letter is dropped and the path becomes absolute: C:\Data\a.txt gives /Data/a.txt,
    // and C: alone gives /. All drives therefore share one root.
    if (((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':') {
        p += 2;
        linuxPath = "/";
        while (isSeparator(*p))
            ++p;
    }
    while (*p) {
        // Both bytes are copied as they are, because the second byte of a two-byte character may
        // have the value of a backslash and must not become a slash.
        if (isLeadByte(*p) && p[1]) {
            linuxPath += p[0];
            linuxPath += p[1];
            p += 2;
            continue;
        }
        linuxPath += *p == '\\' ? '/' : *p;
        ++p;
    }
    if (linuxPath.size() >= PATH_MAX) {
        linuxPath.clear();
        return kErrorFilenameTooLong;
    }
    return kErrorSuccess;
}

} // namespace

bool translatePath(const char* enginePath, std::string& linuxPath) {
    const u32 error = translate(enginePath, linuxPath);
    return error == kErrorSuccess ? succeed() : fail(error);
}

// Goes through translate directly, so the last error stays as it was. A path that cannot be
// translated comes back unchanged, and null comes back as an empty string.
std::string hostPath(const char* enginePath) {
    std::string linuxPath;
    if (translate(enginePath, linuxPath) != kErrorSuccess)
        return enginePath != nullptr ? enginePath : "";
    return linuxPath;
}

// Succeeds also when nothing matches, leaving the missing names as given for the system call to
// report or create. If only /save exists, C:\SAVE\New\x.dat becomes /save/New/x.dat: once New is
// missing, the rest is appended without searching.
bool resolvePath(const char* enginePath, std::string& linuxPath) {
    std::string exact;
    if (!translatePath(enginePath, exact)) {
        linuxPath.clear();
        return false;
    }
    if (nameExists(exact)) {
        linuxPath = std::move(exact);
        return succeed();
    }
    std::string resolved = exact[0] == '/' ? "/" : "";
    bool missing = false;
    size_t start = 0;
    while (start < exact.size()) {
        size_t end = exact.find('/', start);
        if (end == std::string::npos)
            end = exact.size();
        std::string name = exact.substr(start, end - start);
        start = end + 1;
        if (name.empty())
            continue;
        std::string candidate = joinPath(resolved, name);
        if (!missing && name != "." && name != ".." && !nameExists(candidate)) {
            std::string match = findNoCase(resolved, name);
            if (match.empty())
                missing = true;
            else
                candidate = joinPath(resolved, match);
        }
        resolved = std::move(candidate);
    }
    // Splitting loses a trailing slash; it is put back so that the system still demands a folder.
    if (exact.back() == '/' && resolved.back() != '/')
        resolved += '/';
    linuxPath = std::move(resolved);
    return succeed();
}

std::string toEnginePath(const std::string& linuxPath) {
    // '/' is never the second byte of a two-byte character, so every one is a separator.
    std::string engine = linuxPath;
    for (char& c : engine) {
        if (c == '/')
            c = '\\';
    }
    return engine;
}

bool currentDirectory(std::string& enginePath) {
    enginePath.clear();
    char buffer[PATH_MAX];
    if (!::getcwd(buffer, sizeof buffer))
        return fail(errorFromErrno(errno));
    enginePath = toEnginePath(buffer);
    return succeed();
}

bool setCurrentDirectory(const char* enginePath) {
    std::string path;
    if (!resolvePath(enginePath, path))
        return false;
    if (::chdir(path.c_str()) != 0)
        return fail(pathErrorFromErrno(errno, path));
    return succeed();
}

// Counts 100-nanosecond steps from kFileTimeUnixEpoch: 2 seconds and 500 nanoseconds add 20000000
// + 5. The sum is signed so that times before 1970 subtract.
u64 fileTimeFromUnix(s64 seconds, u32 nanoseconds) {
    return static_cast<u64>(static_cast<s64>(kFileTimeUnixEpoch) + seconds * 10000000 + nanoseconds / 100);
}

bool queryFileInfo(const char* enginePath, FileInfo& info) {
    info = FileInfo{};
    std::string path;
    if (!resolvePath(enginePath, path))
        return false;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return fail(pathErrorFromErrno(errno, path));
    if (S_ISDIR(st.st_mode)) {
        info.attributes = kFileAttributeDirectory;
    } else {
        info.attributes = kFileAttributeArchive;
        info.size = static_cast<u64>(st.st_size);
    }
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        info.attributes |= kFileAttributeReadOnly;
    info.lastWriteTime = fileTimeFromUnix(st.st_mtim.tv_sec, static_cast<u32>(st.st_mtim.tv_nsec));
    return succeed();
}

u32 fileAttributes(const char* enginePath) {
    FileInfo info;
    // On failure info holds its defaults, since queryFileInfo resets it first, so the default
    // attributes are returned and the last error tells why.
    queryFileInfo(enginePath, info);
    return info.attributes;
}

bool createDirectory(const char* enginePath) {
    std::string path;
    if (!resolvePath(enginePath, path))
        return false;
    // An entry that differs only in case has been resolved to its name on disk, so mkdir fails
    // with kErrorAlreadyExists instead of making a second one.
    if (::mkdir(path.c_str(), 0777) != 0)
        return fail(pathErrorFromErrno(errno, path));
    return succeed();
}

bool moveFile(const char* from, const char* to) {
    std::string source;
    std::string target;
    if (!resolvePath(from, source) || !resolvePath(to, target))
        return false;
    struct stat sourceStat;
    if (::lstat(source.c_str(), &sourceStat) != 0)
        return fail(pathErrorFromErrno(errno, source));
    // The kernel checks and renames in one step, so a target that appears meanwhile is not
    // overwritten.
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return succeed();
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        // A file system without the no-replace flag: test, then rename.
        if (nameExists(target))
            return fail(kErrorAlreadyExists);
        if (::rename(source.c_str(), target.c_str()) == 0)
            return succeed();
        error = errno;
    }
    // Only a regular file is moved across file systems; a folder or link fails here with the
    // rename's error.
    if (error != EXDEV || !S_ISREG(sourceStat.st_mode))
        return fail(pathErrorFromErrno(error, target));
    // Across file systems a file moves by copy and delete.
    if (nameExists(target))
        return fail(kErrorAlreadyExists);
    int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(pathErrorFromErrno(errno, source));
    bool copied = copyContents(fd, sourceStat, target);
    ::close(fd);
    if (!copied)
        return false;
    // If the source cannot be removed the copy is deleted, so a failed move leaves the file where
    // it was.
    if (::unlink(source.c_str()) != 0) {
        u32 code = errorFromErrno(errno);
        ::unlink(target.c_str());
        return fail(code);
    }
    return succeed();
}

bool copyFile(const char* from, const char* to) {
    std::string source;
    std::string target;
    if (!resolvePath(from, source) || !resolvePath(to, target))
        return false;
    int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(pathErrorFromErrno(errno, source));
    struct stat sourceStat;
    if (::fstat(fd, &sourceStat) != 0) {
        u32 code = errorFromErrno(errno);
        ::close(fd);
        return fail(code);
    }
    if (!S_ISREG(sourceStat.st_mode)) {
        ::close(fd);
        return fail(kErrorAccessDenied);
    }
    struct stat targetStat;
    // stat follows links, so a target that reaches the source through a link, hard or symbolic, is
    // found by its device and inode.
    if (::stat(target.c_str(), &targetStat) == 0 && targetStat.st_dev == sourceStat.st_dev &&
        targetStat.st_ino == sourceStat.st_ino) {
        // Truncating the target would destroy the source.
        ::close(fd);
        return fail(kErrorSharingViolation);
    }
    bool copied = copyContents(fd, sourceStat, target);
    ::close(fd);
    return copied;
}

} // namespace port
