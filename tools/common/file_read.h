#pragma once

// Reading a tool's input file whole. Header-only, as file_write.h.

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace tools {

// The bytes of the Linux path `path`. False, with `error` giving the path and the system's
// reason, when it cannot be opened or read.
inline bool readFileWhole(const std::string& path, std::string& bytes, std::string& error) {
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot open: " + std::strerror(errno ? errno : ENOENT);
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = path + ": cannot read";
        return false;
    }
    return true;
}

} // namespace tools
