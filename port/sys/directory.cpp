#include "port/sys/directory.h"
#include "port/sys/file_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace port {

namespace {

constexpr s64 kSecondsFrom1601To1970 = 11644473600;

char foldAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool globMatch(const char* pattern, const char* name) {
    const char* starPattern = nullptr;
    const char* starName = nullptr;
    while (*name) {
        if (*pattern == '*') {
            starPattern = ++pattern;
            starName = name;
        } else if (*pattern == '?' || (*pattern && foldAscii(*pattern) == foldAscii(*name))) {
            ++pattern;
            ++name;
        } else if (starPattern) {
            pattern = starPattern;
            name = ++starName;
        } else {
            return false;
        }
    }
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

bool isDotOrDotDot(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

u32 attributesOf(const char* name, const struct statx& st) {
    u32 attributes = 0;
    const mode_t type = st.stx_mode & S_IFMT;
    if (type == S_IFDIR)
        attributes |= kFileAttributeDirectory;
    else if (type == S_IFREG)
        attributes |= kFileAttributeArchive;
    else
        attributes |= kFileAttributeSystem;
    if (name[0] == '.' && !isDotOrDotDot(name))
        attributes |= kFileAttributeHidden;
    if ((st.stx_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        attributes |= kFileAttributeReadOnly;
    if (attributes == 0)
        attributes = kFileAttributeNormal;
    return attributes;
}

bool describe(int folder, const char* name, DirectoryEntry* entry) {
    struct statx st;
    const unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
    // A link that leads nowhere is still listed, as itself.
    if (statx(folder, name, 0, mask, &st) != 0 && statx(folder, name, AT_SYMLINK_NOFOLLOW, mask, &st) != 0)
        return false;
    entry->name = name;
    entry->attributes = attributesOf(name, st);
    entry->size = (entry->attributes & kFileAttributeDirectory) ? 0 : st.stx_size;
    entry->lastAccessTime = fileTimeFromUnix(st.stx_atime.tv_sec, st.stx_atime.tv_nsec);
    entry->lastWriteTime = fileTimeFromUnix(st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec);
    entry->creationTime = (st.stx_mask & STATX_BTIME)
                              ? fileTimeFromUnix(st.stx_btime.tv_sec, st.stx_btime.tv_nsec)
                              : entry->lastWriteTime;
    return true;
}

bool listedBefore(const DirectoryEntry& a, const DirectoryEntry& b) {
    const bool aDots = isDotOrDotDot(a.name.c_str());
    const bool bDots = isDotOrDotDot(b.name.c_str());
    if (aDots != bDots)
        return aDots;
    const size_t common = std::min(a.name.size(), b.name.size());
    for (size_t i = 0; i < common; ++i) {
        const u8 x = static_cast<u8>(foldAscii(a.name[i]));
        const u8 y = static_cast<u8>(foldAscii(b.name[i]));
        if (x != y)
            return x < y;
    }
    if (a.name.size() != b.name.size())
        return a.name.size() < b.name.size();
    return a.name < b.name;
}

class ListedSearch final : public DirectorySearch {
public:
    explicit ListedSearch(std::vector<DirectoryEntry> entries) : mEntries(std::move(entries)) {}

    bool findNext(DirectoryEntry* entry) override {
        if (mNext >= mEntries.size()) {
            mLastError = kErrorNoMoreFiles;
            return false;
        }
        *entry = mEntries[mNext++];
        mLastError = kErrorSuccess;
        return true;
    }

    u32 lastError() const override { return mLastError; }

private:
    std::vector<DirectoryEntry> mEntries;
    size_t mNext = 0;
    u32 mLastError = kErrorSuccess;
};

DIR* openFolder(const std::string& folder, u32* error) {
    DIR* dir = opendir(folder.c_str());
    if (dir)
        return dir;
    if (errno != ENOENT && errno != ENOTDIR) {
        *error = errorFromErrno(errno);
        return nullptr;
    }
    std::string onDisk;
    if (file_path::resolveNoCase(folder, &onDisk) == kErrorSuccess && (dir = opendir(onDisk.c_str())))
        return dir;
    *error = kErrorPathNotFound;
    return nullptr;
}

} // namespace

bool matchesWildcard(const char* pattern, const char* name) {
    if (globMatch(pattern, name))
        return true;
    const size_t length = std::strlen(pattern);
    if (length >= 2 && pattern[length - 2] == '.' && pattern[length - 1] == '*' && !std::strchr(name, '.')) {
        std::string base(pattern, length - 2);
        return globMatch(base.c_str(), name);
    }
    return false;
}

u64 fileTimeFromUnix(s64 seconds, u32 nanoseconds) {
    if (seconds < -kSecondsFrom1601To1970)
        return 0;
    return static_cast<u64>(seconds + kSecondsFrom1601To1970) * 10000000u + nanoseconds / 100u;
}

std::unique_ptr<DirectorySearch> findFirstFile(const char* enginePattern, DirectoryEntry* first, u32* error) {
    u32 ignored;
    if (!error)
        error = &ignored;
    std::string pattern = file_path::toSystemPath(enginePattern);
    if (pattern.empty()) {
        *error = kErrorPathNotFound;
        return nullptr;
    }
    const size_t slash = pattern.find_last_of('/');
    const std::string folder = file_path::parentFolder(pattern);
    const std::string namePattern = slash == std::string::npos ? pattern : pattern.substr(slash + 1);

    DIR* dir = openFolder(folder, error);
    if (!dir)
        return nullptr;
    std::vector<DirectoryEntry> entries;
    while (const dirent* found = readdir(dir)) {
        DirectoryEntry entry;
        if (matchesWildcard(namePattern.c_str(), found->d_name) &&
            describe(dirfd(dir), found->d_name, &entry))
            entries.push_back(std::move(entry));
    }
    closedir(dir);
    if (entries.empty()) {
        *error = kErrorFileNotFound;
        return nullptr;
    }
    std::sort(entries.begin(), entries.end(), listedBefore);
    auto search = std::make_unique<ListedSearch>(std::move(entries));
    search->findNext(first);
    *error = kErrorSuccess;
    return search;
}

} // namespace port
