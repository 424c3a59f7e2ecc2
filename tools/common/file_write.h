#pragma once

// Writing a tool's output file whole or not at all. Header-only, as text_fields.h.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tools {

// Writes `size` bytes to the Linux path `path`: into a new file beside it, which takes the name
// `path` only once every byte is written, so that a failure never leaves a cut-off file there
// (an older file of that name stays as it was). False, with `error` giving the path and the
// system's reason, when the file cannot be made, written or renamed.
inline bool writeFileWhole(const std::string& path, const void* data, size_t size, std::string& error) {
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        error = path + ": cannot create: " + std::strerror(errno);
        return false;
    }
    int code = 0; // the first failure's errno
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd, 0666 & ~mask) != 0)
        code = errno;
    const char* at = static_cast<const char*>(data);
    for (size_t left = size; code == 0 && left > 0;) {
        const ssize_t written = ::write(fd, at, left);
        if (written > 0) {
            at += written;
            left -= static_cast<size_t>(written);
        } else if (written == 0 || errno != EINTR) {
            code = written == 0 ? EIO : errno;
        }
    }
    if (::close(fd) != 0 && code == 0)
        code = errno;
    if (code == 0 && ::rename(temporary.c_str(), path.c_str()) != 0)
        code = errno;
    if (code != 0) {
        ::unlink(temporary.c_str());
        error = path + ": cannot write: " + std::strerror(code);
        return false;
    }
    return true;
}

} // namespace tools
