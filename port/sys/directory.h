#pragma once

#include "port/sys/filesystem.h"
#include "port/sys/types.h"

#include <memory>
#include <string>

namespace port {

// A search has no entry left.
inline constexpr u32 kErrorNoMoreFiles = 18;

// Attribute bits of a directory entry besides kFileAttributeReadOnly (nobody may write it),
// kFileAttributeDirectory and kFileAttributeArchive (a regular file).
inline constexpr u32 kFileAttributeHidden = 0x02; // a dot-name other than "." and ".."
inline constexpr u32 kFileAttributeSystem = 0x04; // a device, pipe or socket
inline constexpr u32 kFileAttributeNormal = 0x80; // only when no other bit is set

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
    // The next matching entry; false with the last error kErrorNoMoreFiles when none is left.
    virtual bool findNext(DirectoryEntry* entry) = 0;
};

// Starts a search over an engine-path pattern: a folder and a last component that may hold the
// wildcards "*" (any run) and "?" (one byte), matched without regard to case; a pattern ending in
// ".*" also matches the names without that extension ("*.*" matches every name). The folder is
// found without regard to case too when its exact name does not exist. Entries come in a fixed
// order: "." and ".." first, then by name without regard to case. Fills `first` and returns the
// search, or null with the last error kErrorFileNotFound when nothing matches,
// kErrorPathNotFound when the folder is missing.
std::unique_ptr<DirectorySearch> findFirstFile(const char* enginePattern, DirectoryEntry* first);

// True when `name` matches the wildcard pattern without regard to case.
bool matchesWildcard(const char* pattern, const char* name);

} // namespace port
