#pragma once

#include "port/sys/types.h"

#include <string>

// File-system calls on engine paths. Engine paths keep the engine's own form ("vqx7\bank0.bin",
// "\home\op\game", "C:\data\x"); they become Linux paths here, at the system call, and nowhere
// else. Linux names are case-sensitive and the engine's are not: where an exact name is missing,
// the name is matched without regard to case, folder by folder (resolvePath).
//
// Every call below sets the calling thread's last error: 0 after success, else a code in the
// numbering the engine prints (kError*). All calls may be made from any thread.
namespace port {

inline constexpr u32 kErrorSuccess = 0;
inline constexpr u32 kErrorFileNotFound = 2;
inline constexpr u32 kErrorPathNotFound = 3;
inline constexpr u32 kErrorTooManyOpenFiles = 4;
inline constexpr u32 kErrorAccessDenied = 5;
inline constexpr u32 kErrorInvalidHandle = 6;
inline constexpr u32 kErrorNotEnoughMemory = 8;
inline constexpr u32 kErrorNotSameDevice = 17;
inline constexpr u32 kErrorGeneralFailure = 31;
inline constexpr u32 kErrorSharingViolation = 32;
inline constexpr u32 kErrorHandleEof = 38;
inline constexpr u32 kErrorBadNetPath = 53;
inline constexpr u32 kErrorFileExists = 80; // creating a file that must be new
inline constexpr u32 kErrorInvalidParameter = 87;
inline constexpr u32 kErrorDiskFull = 112;
inline constexpr u32 kErrorDirNotEmpty = 145;
inline constexpr u32 kErrorBusy = 170;
inline constexpr u32 kErrorAlreadyExists = 183; // creating a folder or moving onto a name in use
inline constexpr u32 kErrorFilenameTooLong = 206;
inline constexpr u32 kErrorIoDevice = 1117;

// The calling thread's last error.
u32 lastError();
void setLastError(u32 code);

// The code for an errno value (ENOENT gives kErrorFileNotFound; EEXIST kErrorAlreadyExists).
u32 errorFromErrno(int errnoValue);
// As errorFromErrno, except that ENOENT and ENOTDIR on `linuxPath` give kErrorPathNotFound when
// the folder that should hold it is missing, as the engine expects for "C:\nodir\file".
u32 pathErrorFromErrno(int errnoValue, const std::string& linuxPath);

// Engine path to Linux path: '\' becomes '/', a leading drive "X:" stands for the root of the tree
// ("C:\data\a" -> "/data/a"), anything else stays relative or rooted as written. Bytes of 0x80 and
// above start a two-byte character whose second byte is copied unchanged. False (last error set) for
// a null or empty path (kErrorPathNotFound), a "\\server\share" form (kErrorBadNetPath) and a result
// beyond the system's path limit (kErrorFilenameTooLong).
bool translatePath(const char* enginePath, std::string& linuxPath);

// The path a person at this machine knows, for messages: translatePath's result, or the text as
// given when it has none. The last error stays as it was.
std::string hostPath(const char* enginePath);

// translatePath, then every component that does not exist under its exact name is looked up in its
// folder without regard to case (ASCII letters; two-byte characters compare exactly). Of several
// matches the one that sorts first byte-wise wins. From the first component that matches nothing,
// the rest is kept as written, so the system call that follows fails as it would have. Used by read
// opens and existence tests; true whenever translatePath succeeds.
bool resolvePath(const char* enginePath, std::string& linuxPath);

// Linux path to engine form ('/' becomes '\'): "/home/op/game" -> "\home\op\game".
std::string toEnginePath(const std::string& linuxPath);

// The process's current directory in engine form ("\home\op\game"); false when the system cannot
// report it.
bool currentDirectory(std::string& enginePath);
// Changes the process's current directory (resolved without regard to case).
bool setCurrentDirectory(const char* enginePath);

// 100 ns ticks between 1601-01-01 and 1970-01-01, both UTC.
inline constexpr u64 kFileTimeUnixEpoch = 116444736000000000ull;
// A file time (100 ns ticks since 1601 UTC) from seconds and nanoseconds since 1970 UTC.
u64 fileTimeFromUnix(s64 seconds, u32 nanoseconds);

inline constexpr u32 kInvalidFileAttributes = 0xFFFFFFFFu;
inline constexpr u32 kFileAttributeReadOnly = 0x01;
inline constexpr u32 kFileAttributeDirectory = 0x10;
inline constexpr u32 kFileAttributeArchive = 0x20; // every plain file

struct FileInfo {
    u32 attributes = kInvalidFileAttributes;
    u64 size = 0;          // bytes; 0 for a folder
    u64 lastWriteTime = 0; // file time, 100 ns ticks since 1601 UTC
};

// What the system knows of the file or folder (resolved without regard to case); false when nothing
// is there.
bool queryFileInfo(const char* enginePath, FileInfo& info);
// The attribute bits, or kInvalidFileAttributes when nothing is there.
u32 fileAttributes(const char* enginePath);

// Creates one folder; its parent must exist. False with kErrorAlreadyExists when the name is in use.
bool createDirectory(const char* enginePath);
// Moves a file or folder. Never replaces: false with kErrorAlreadyExists when `to` exists. A file
// moves across file systems by copying; a folder does not (kErrorNotSameDevice).
bool moveFile(const char* from, const char* to);
// Copies a file's bytes, permissions and modification time to `to`, replacing a file there. A
// folder as source gives kErrorAccessDenied, a copy onto the source itself kErrorSharingViolation;
// a copy that fails part-way removes what it wrote.
bool copyFile(const char* from, const char* to);

} // namespace port
