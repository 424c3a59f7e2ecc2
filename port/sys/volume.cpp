/*
 * Carries out the whole-file operations with POSIX calls. resolvePath() turns the engine path into
 * a host path, and a failure there ends the call at once. After that each function leaves through
 * fail() or succeed(), so the last error matches the result and a success clears an older error.
 */
#include "port/sys/volume.h"

#include "port/sys/filesystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace port {
namespace {

bool fail(u32 code) {
    setLastError(code);
    return false;
}

bool succeed() {
    setLastError(kErrorSuccess);
    return true;
}

} // namespace

bool deleteFile(const char* enginePath) {
    std::string path;
    if (!resolvePath(enginePath, path))
        return false;
    struct stat st;
    // lstat() looks at a link itself, so a link to a folder is not refused as a folder, and
    // unlink() removes the link, not its target.
    if (::lstat(path.c_str(), &st) != 0)
        return fail(pathErrorFromErrno(errno, path));
    if (S_ISDIR(st.st_mode))
        return fail(kErrorAccessDenied);
    if (::unlink(path.c_str()) != 0)
        return fail(pathErrorFromErrno(errno, path));
    return succeed();
}

bool createNewFile(const char* enginePath) {
    std::string path;
    if (!resolvePath(enginePath, path))
        return false;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail(errno == EEXIST ? kErrorFileExists : pathErrorFromErrno(errno, path));
    ::close(fd);
    return succeed();
}

bool commitFileToDisk(const char* enginePath) {
    std::string path;
    if (!resolvePath(enginePath, path))
        return false;
    // fsync works on the file, not the descriptor: a second open reaches the same data.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(pathErrorFromErrno(errno, path));
    bool ok = ::fsync(fd) == 0;
    // Saved first because close() may change errno.
    int error = errno;
    ::close(fd);
    return ok ? succeed() : fail(errorFromErrno(error));
}

bool freeDiskSpace(const char* enginePath, u64* bytesAvailable) {
    std::string path;
    if (!bytesAvailable)
        return fail(kErrorInvalidParameter);
    if (!resolvePath(enginePath, path))
        return false;
    // f_bavail counts the blocks free to unprivileged users in units of f_frsize: 1000 blocks of
    // 4096 bytes give 4096000.
    struct statvfs vfs;
    if (::statvfs(path.c_str(), &vfs) != 0)
        return fail(pathErrorFromErrno(errno, path));
    *bytesAvailable = static_cast<u64>(vfs.f_bavail) * static_cast<u64>(vfs.f_frsize);
    return succeed();
}

} // namespace port
