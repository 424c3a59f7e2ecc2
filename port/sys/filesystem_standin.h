#pragma once

// Stand-in for the file-system port's declarations (port/sys/filesystem.h) until that lands on
// main: the same names and meanings, only what files and folder listing use. Delete this file and
// its .cpp then, and include filesystem.h instead.

#include "port/sys/types.h"

#include <string>

namespace port {

inline constexpr u32 kErrorSuccess = 0;
inline constexpr u32 kErrorFileNotFound = 2;
inline constexpr u32 kErrorPathNotFound = 3;
inline constexpr u32 kErrorAccessDenied = 5;
inline constexpr u32 kErrorNotEnoughMemory = 8;
inline constexpr u32 kErrorGeneralFailure = 31;
inline constexpr u32 kErrorSharingViolation = 32;
inline constexpr u32 kErrorInvalidParameter = 87;
inline constexpr u32 kErrorFilenameTooLong = 206;

// The calling thread's last error.
u32 lastError();
void setLastError(u32 code);

u32 errorFromErrno(int errnoValue);
// ENOENT and ENOTDIR give kErrorPathNotFound when the folder that should hold `linuxPath` is missing.
u32 pathErrorFromErrno(int errnoValue, const std::string& linuxPath);

// '\' becomes '/'. False (kErrorPathNotFound) for a null or empty path.
bool translatePath(const char* enginePath, std::string& linuxPath);
// translatePath, then components missing under their exact name are matched without regard to
// case, folder by folder; from the first that matches nothing the rest is kept as written.
bool resolvePath(const char* enginePath, std::string& linuxPath);

inline constexpr u64 kFileTimeUnixEpoch = 116444736000000000ull;
u64 fileTimeFromUnix(s64 seconds, u32 nanoseconds);

inline constexpr u32 kFileAttributeReadOnly = 0x01;
inline constexpr u32 kFileAttributeDirectory = 0x10;
inline constexpr u32 kFileAttributeArchive = 0x20;

} // namespace port
