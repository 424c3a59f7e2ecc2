/*
 * Lists a folder in the style of a wildcard search, over POSIX directory calls. findFirstFile
 * splits the pattern into a folder and a name part, opens the folder, and collects the matching
 * entries into a vector, which it sorts and hands to a ListedSearch. The whole folder is read
 * before the first result is returned, so later changes on disk do not show in a running search.
 * Failures are reported through the last error, which findNext also sets to success when it
 * delivers an entry.
 */
#include "port/sys/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace port {

namespace {

char foldAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Greedy match with one retry point: on a mismatch the latest star takes one more byte and
// matching resumes just after it. For "a*bc" on "abbc" the star first takes nothing, "c" fails
// against the second "b", then the star takes one "b" and the rest fits. Earlier stars need no
// retry, so no recursion is needed.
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
    // The name is used up here, so only stars, which may match nothing, can remain: "ab*" matches
    // "ab", "ab?" does not.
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
    // The kernel clears this mask bit when the file system gives no birth time, and the field then
    // holds nothing usable.
    entry->creationTime = (st.stx_mask & STATX_BTIME)
                              ? fileTimeFromUnix(st.stx_btime.tv_sec, st.stx_btime.tv_nsec)
                              : entry->lastWriteTime;
    return true;
}

// Bytes compare unsigned, so those from 0x80 up sort after ASCII. Folding to upper case puts "_"
// (0x5F) after the letters.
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
    // Names that differ only in case can share a folder; this last comparison keeps their order
    // fixed, since std::sort is not stable and readdir promises no order.
    return a.name < b.name;
}

class ListedSearch final : public DirectorySearch {
public:
    explicit ListedSearch(std::vector<DirectoryEntry> entries) : mEntries(std::move(entries)) {}

    bool findNext(DirectoryEntry* entry) override {
        if (mNext >= mEntries.size()) {
            setLastError(kErrorNoMoreFiles);
            return false;
        }
        *entry = mEntries[mNext++];
        setLastError(kErrorSuccess);
        return true;
    }

private:
    std::vector<DirectoryEntry> mEntries;
    size_t mNext = 0;
};

// The position of the last '\\' or '/', npos when none. A byte of 0x80 or above starts a two-byte
// character, whose second byte is never a separator.
size_t lastSeparator(const std::string& path) {
    size_t found = std::string::npos;
    for (size_t i = 0; i < path.size(); ++i) {
        if (static_cast<u8>(path[i]) >= 0x80) {
            ++i;
        } else if (path[i] == '\\' || path[i] == '/') {
            found = i;
        }
    }
    return found;
}

// Null with the last error set when the folder cannot be listed.
DIR* openFolder(const std::string& folder, const char* engineFolder) {
    if (DIR* dir = opendir(folder.c_str()))
        return dir;
    // Saved at once, because the calls inside resolvePath may overwrite errno.
    int failure = errno;
    std::string onDisk;
    if ((failure == ENOENT || failure == ENOTDIR) && resolvePath(engineFolder, onDisk)) {
        if (DIR* dir = opendir(onDisk.c_str()))
            return dir;
        failure = errno;
    }
    // The folder itself is what is missing here, whatever holds it.
    setLastError(failure == ENOENT || failure == ENOTDIR ? kErrorPathNotFound : errorFromErrno(failure));
    return nullptr;
}

} // namespace

bool matchesWildcard(const char* pattern, const char* name) {
    if (globMatch(pattern, name))
        return true;
    const size_t length = std::strlen(pattern);
    // "save.*" also matches "save": the last two bytes are cut and "save" is compared alone. A
    // name containing a dot does not get this second try.
    if (length >= 2 && pattern[length - 2] == '.' && pattern[length - 1] == '*' && !std::strchr(name, '.')) {
        std::string base(pattern, length - 2);
        return globMatch(base.c_str(), name);
    }
    return false;
}

std::unique_ptr<DirectorySearch> findFirstFile(const char* enginePattern, DirectoryEntry* first) {
    if (!enginePattern || !*enginePattern) {
        setLastError(kErrorPathNotFound);
        return nullptr;
    }
    // The folder keeps its separator, so a drive or the root stays a folder of its own.
    const std::string pattern = enginePattern;
    const size_t separator = lastSeparator(pattern);
    // "data\*.bin" gives the folder "data\" and the name pattern "*.bin". A pattern ending in a
    // separator leaves an empty name pattern, which matches no entry and ends in
    // kErrorFileNotFound.
    const std::string engineFolder = separator == std::string::npos ? "." : pattern.substr(0, separator + 1);
    const std::string namePattern = separator == std::string::npos ? pattern : pattern.substr(separator + 1);
    std::string folder;
    if (!translatePath(engineFolder.c_str(), folder))
        return nullptr;

    DIR* dir = openFolder(folder, engineFolder.c_str());
    if (!dir)
        return nullptr;
    std::vector<DirectoryEntry> entries;
    while (const dirent* found = readdir(dir)) {
        DirectoryEntry entry;
        // The name is tested first, so only matches cost a statx. An entry that cannot be
        // described, such as one deleted meanwhile, is left out.
        if (matchesWildcard(namePattern.c_str(), found->d_name) &&
            describe(dirfd(dir), found->d_name, &entry))
            entries.push_back(std::move(entry));
    }
    closedir(dir);
    if (entries.empty()) {
        setLastError(kErrorFileNotFound);
        return nullptr;
    }
    std::sort(entries.begin(), entries.end(), listedBefore);
    auto search = std::make_unique<ListedSearch>(std::move(entries));
    // Cannot fail, as the list is not empty; it moves the position on, so the caller's next
    // findNext gives the second entry.
    search->findNext(first);
    return search;
}

} // namespace port
