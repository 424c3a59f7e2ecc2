#pragma once

#include "port/sys/system_error.h"
#include "port/sys/types.h"

#include <memory>
#include <string>

namespace port {

// Attribute bits of a directory entry.
inline constexpr u32 kFileAttributeReadOnly = 0x01; // nobody may write it
inline constexpr u32 kFileAttributeHidden = 0x02;   // a dot-name other than "." and ".."
inline constexpr u32 kFileAttributeSystem = 0x04;   // a device, pipe or socket
inline constexpr u32 kFileAttributeDirectory = 0x10;
inline constexpr u32 kFileAttributeArchive = 0x20; // a regular file
inline constexpr u32 kFileAttributeNormal = 0x80;  // only when no other bit is set

struct DirectoryEntry {
    std::string name; // as on disk, without the folder
    u64 size = 0;     // bytes; 0 for folders
    u32 attributes = 0;
    // Counts of 100 ns since 1 January 1601 UTC. The creation time is the birth time where the
    // file system keeps one, else the last write time.
    u64 creationTime = 0;
    u64 lastAccessTime = 0;
    u64 lastWriteTime = 0;
};

// A running search. One thread at a time.
class DirectorySearch {
public:
    virtual ~DirectorySearch() = default;
    // The next matching entry; false with kErrorNoMoreFiles in lastError() when none is left.
    virtual bool findNext(DirectoryEntry* entry) = 0;
    virtual u32 lastError() const = 0;
};

// Starts a search over an engine-path pattern: a folder and a last component that may hold the
// wildcards "*" (any run) and "?" (one byte), matched without regard to case; a pattern ending
// in ".*" also matches the names without that extension ("*.*" matches every name). The folder is found
// without regard to case too when its exact name does not exist. Entries come in a fixed order: "." and ".."
// first, then by name without regard to case. Fills `first` and returns the search, or null with `*error`
// (may be null): kErrorFileNotFound when nothing matches, kErrorPathNotFound when the folder is missing.
std::unique_ptr<DirectorySearch> findFirstFile(const char* enginePattern, DirectoryEntry* first, u32* error);

// True when `name` matches the wildcard pattern without regard to case.
bool matchesWildcard(const char* pattern, const char* name);

// Seconds and nanoseconds since 1970 as 100 ns counts since 1601 (0 for times before 1601).
u64 fileTimeFromUnix(s64 seconds, u32 nanoseconds);

} // namespace port
