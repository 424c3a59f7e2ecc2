#include "platform/savedata/save_files.h"

#include "platform/savedata/save_checksum.h"
#include "platform/savedata/save_cipher.h"
#include "platform/savedata/save_file_system.h"
#include "port/sys/ascii_case.h"
#include "port/sys/filesystem.h"
#include "port/sys/log.h"

#include <algorithm>
#include <ctime>
#include <limits>
#include <memory>

namespace {

constexpr const char* kLog = "savedata";
constexpr u64 kPlentyOfSpace = 4ull << 30; // below 4 GB the record's size is checked

s64 currentTime(const SaveVolume& volume) {
    return volume.now ? volume.now(volume.nowUser) : static_cast<s64>(std::time(nullptr));
}

const SaveFileSystem& filesOf(const SaveVolume& volume) {
    return volume.files ? *volume.files : SaveFileSystem::system();
}

bool opensForReading(const SaveFileSystem& files, const std::string& path) {
    port::FileOpenOptions options;
    return files.openFile(path.c_str(), options) != nullptr;
}

// A search that found nothing because nothing is there, rather than one the disk refused.
bool foundNothing(u32 error) {
    return error == port::kErrorFileNotFound || error == port::kErrorPathNotFound;
}

// Counts a folder that exists but cannot be listed: what it holds is unknown, never "none".
void noteUnlistedFolder(const std::string& pattern, SaveListing& listing) {
    const u32 error = port::lastError();
    if (foundNothing(error))
        return;
    ++listing.unreadableFolders;
    PORT_LOG_WARNING(kLog, "cannot list %s (error %u)", pattern.c_str(), error);
}

void listFolder(const SaveVolume& volume, const std::string& folder, const std::string& base,
                const std::string& extension, SaveListing& listing) {
    port::DirectoryEntry entry;
    std::string pattern = folder + "*";
    std::unique_ptr<port::DirectorySearch> search = filesOf(volume).findFirstFile(pattern.c_str(), &entry);
    if (!search) {
        noteUnlistedFolder(pattern, listing);
        return;
    }
    do {
        if (entry.attributes & port::kFileAttributeDirectory)
            continue;
        std::string readable;
        if (!readableFromStored(*volume.cipher, entry.name, readable))
            continue;
        SaveTimestamp time;
        if (!matchSaveFileName(readable, base, extension, &time))
            continue;
        SaveListEntry found;
        found.directory = folder;
        found.readableName = readable;
        found.readablePath = folder + readable;
        found.storedPath = folder + entry.name;
        found.time = timestampKey(time);
        found.readable = opensForReading(filesOf(volume), found.storedPath);
        if (!found.readable)
            ++listing.unreadable;
        listing.entries.push_back(std::move(found));
    } while (search->findNext(&entry));
}

// The directory numbers 000-998 whose data directory exists, in order: one look at the root
// instead of a failed search for each of the 999 numbers.
std::vector<u32> existingDirectoryNumbers(const SaveVolume& volume, SaveListing& listing) {
    std::vector<u32> numbers;
    if (volume.dataDirectory.size() < 3)
        return numbers;
    const std::string head = volume.dataDirectory.substr(0, volume.dataDirectory.size() - 3);
    const std::string pattern = volume.root + head + "???";
    port::DirectoryEntry entry;
    std::unique_ptr<port::DirectorySearch> search = filesOf(volume).findFirstFile(pattern.c_str(), &entry);
    if (!search) {
        noteUnlistedFolder(pattern, listing);
        return numbers;
    }
    std::vector<bool> seen(kSaveNumberCount, false);
    do {
        if (!(entry.attributes & port::kFileAttributeDirectory) || entry.name.size() != head.size() + 3)
            continue;
        u32 number = 0;
        bool digits = true;
        for (size_t i = head.size(); i < entry.name.size(); ++i) {
            const char c = entry.name[i];
            digits = digits && c >= '0' && c <= '9';
            number = number * 10 + static_cast<u32>(c - '0');
        }
        if (digits && number < kSaveNumberCount)
            seen[number] = true;
    } while (search->findNext(&entry));
    for (u32 d = 0; d < kSaveNumberCount; ++d) {
        if (seen[d])
            numbers.push_back(d);
    }
    return numbers;
}

// The whole file in `bytes` (less when it ended while it was read: its checksum then tells).
// False when it does not open, the disk fails part-way or it is too large for one read: that says
// nothing about the file, so it is never judged damaged for it.
bool readWholeFile(const SaveFileSystem& files, const std::string& path, std::vector<u8>& bytes) {
    port::FileOpenOptions options;
    std::unique_ptr<port::File> file = files.openFile(path.c_str(), options);
    u64 size = 0;
    if (!file || !file->getSize(&size) || size > std::numeric_limits<u32>::max())
        return false;
    bytes.assign(static_cast<size_t>(size), 0);
    u32 got = 0;
    if (size > 0 && !file->read(bytes.data(), static_cast<u32>(size), &got))
        return false;
    bytes.resize(got);
    return true;
}

// Every folder along `directory` below the root exists afterwards (or the call fails).
bool makeFolders(const SaveFileSystem& files, const std::string& root, const std::string& directory) {
    for (size_t i = root.size(); i < directory.size(); ++i) {
        if (directory[i] != '\\' && directory[i] != '/')
            continue;
        std::string prefix = directory.substr(0, i);
        if (!files.createDirectory(prefix.c_str()) && port::lastError() != port::kErrorAlreadyExists)
            return false;
    }
    const u32 attributes = files.fileAttributes(directory.c_str());
    return attributes != port::kInvalidFileAttributes && (attributes & port::kFileAttributeDirectory) != 0;
}

// The number above that of every file in `directory` named for the same second, 0 when there is
// none. Names compare without their number and without regard to case, as they sort.
u32 numberAfterSameSecond(const SaveListing& listing, const std::string& directory, const std::string& base,
                          const SaveTimestamp& time, const std::string& extension) {
    const std::string name = readableFileName(base, time, 0, extension);
    const std::string_view named(name);
    const size_t at = name.size() - extension.size() - 4; // the number's three digits, then "."
    u32 next = 0;
    for (const SaveListEntry& entry : listing.entries) {
        const std::string_view other(entry.readableName);
        if (entry.directory != directory || other.size() != named.size() ||
            !port::equalNoCase(other.substr(0, at), named.substr(0, at)) ||
            !port::equalNoCase(other.substr(at + 3), named.substr(at + 3)))
            continue;
        // The listing took only names with three digits here.
        const u32 number =
            static_cast<u32>((other[at] - '0') * 100 + (other[at + 1] - '0') * 10 + (other[at + 2] - '0'));
        next = std::max(next, number + 1);
    }
    return next;
}

// kErrorSuccess, or the error that stopped the write. With `commit` the file is on the disk, not
// only in the system's cache, when this returns.
u32 writeFile(const SaveFileSystem& files, const std::string& path, const u8* bytes, u32 size, bool commit) {
    port::FileOpenOptions options;
    options.access = port::FileAccess::Write;
    options.sharing = port::FileSharing::None;
    options.creation = port::FileCreation::CreateAlways;
    std::unique_ptr<port::File> file = files.openFile(path.c_str(), options);
    if (!file)
        return port::lastError();
    u32 written = 0;
    if (!file->write(bytes, size, &written))
        return port::lastError();
    if (written != size)
        return port::kErrorGeneralFailure;
    file.reset();
    if (commit && !files.commitFileToDisk(path.c_str()))
        return port::lastError();
    return port::kErrorSuccess;
}

// Where a save is written before it takes its name. Not a stored name (those are hex digits
// alone), so no listing ever takes it for a save; one a folder, so a save that was cut off leaves
// at most one, which the next save there replaces.
constexpr const char* kSavingFileName = "saving.tmp";

// A save's status for a failed file call.
SaveStatus writeFailure(u32 error) {
    return error == port::kErrorDiskFull ? kSaveDiskFull : kSaveCannotOpen;
}

// Writes `bytes` whole to a file of its own in the first save folder that can be made, flushes
// it to the disk, then moves it onto the first free name: a name is only ever seen holding a
// whole save, so a save cut off at any moment (a kill, a power cut) leaves every record as it
// was or the new one in place. The move never replaces, so a name another save took meanwhile
// is passed over.
//
// kSaveBadPath for a sub-directory that isValidSubDirectory refuses, or when every number is
// taken or no folder can be made; kSaveDiskFull at once when the disk has no room;
// kSaveCannotOpen when a save folder cannot be listed, since a name could then take the place of
// a file unseen, or when the file cannot be written.
SaveStatus storeUnderNewName(const SaveVolume& volume, const SaveWriteRequest& request,
                             const SaveTimestamp& time, const u8* bytes, u32 size, std::string& readablePath,
                             std::string& storedPath) {
    if (!isValidSubDirectory(request.subDirectory.c_str()))
        return kSaveBadPath;
    const SaveFileSystem& files = filesOf(volume);
    std::string folders;
    std::string base;
    splitSubDirectory(request.subDirectory, folders, base);
    // Rotation drops files oldest name first, so a save made in the same second as earlier ones
    // takes a number above all of theirs: the first free number could sort before them and be
    // deleted as the oldest the moment it is written.
    SaveListing listing;
    listSaveFiles(volume, request.subDirectory, request.extension, listing);
    if (listing.unreadableFolders > 0)
        return kSaveCannotOpen;
    std::string saving; // the written file, once there is one
    auto giveUp = [&](SaveStatus status) {
        if (!saving.empty())
            files.deleteFile(saving.c_str());
        return status;
    };
    for (u32 d = 0; d < kSaveNumberCount; ++d) {
        std::string directory = saveDirectory(volume.root, volume.dataDirectory, d, folders);
        if (!makeFolders(files, volume.root, directory)) {
            if (port::lastError() == port::kErrorDiskFull)
                return giveUp(kSaveDiskFull); // no other folder number would find room
            continue;
        }
        if (saving.empty()) {
            const std::string path = directory + kSavingFileName;
            if (const u32 error = writeFile(files, path, bytes, size, true); error != port::kErrorSuccess) {
                // A half-written file would only be found damaged later; take it away now.
                files.deleteFile(path.c_str());
                return writeFailure(error);
            }
            saving = path;
        }
        for (u32 n = numberAfterSameSecond(listing, directory, base, time, request.extension);
             n < kSaveNumberCount; ++n) {
            std::string readable = readableFileName(base, time, n, request.extension);
            std::string stored = directory + storedFileName(*volume.cipher, readable);
            if (files.moveFile(saving.c_str(), stored.c_str())) {
                // The name is the disk's only once its folder is.
                if (request.commit && !files.commitFileToDisk(directory.c_str()))
                    PORT_LOG_WARNING(kLog, "cannot commit the save folder %s (error %u)", directory.c_str(),
                                     port::lastError());
                readablePath = directory + readable;
                storedPath = stored;
                return kSaveDone;
            }
            if (port::lastError() == port::kErrorDiskFull)
                return giveUp(kSaveDiskFull);
            if (port::lastError() != port::kErrorAlreadyExists)
                break; // this folder does not take files: try the next number
        }
    }
    return giveUp(kSaveBadPath);
}

void rotate(const SaveVolume& volume, const SaveWriteRequest& request) {
    SaveListing listing;
    if (listSaveFiles(volume, request.subDirectory, request.extension, listing) != kSaveDone)
        return;
    // A file was just written at the present time: whatever is dated after it came from a clock
    // that was wrong, and a good file now remains beside it.
    const u64 now = timestampKey(localTimestamp(currentTime(volume)));
    std::vector<SaveListEntry> kept;
    for (SaveListEntry& entry : listing.entries) {
        if (entry.time > now)
            filesOf(volume).deleteFile(entry.storedPath.c_str());
        else
            kept.push_back(std::move(entry));
    }
    size_t keep = static_cast<size_t>(request.keepCount);
    for (size_t i = 0; i + keep < kept.size(); ++i) {
        if (!filesOf(volume).deleteFile(kept[i].storedPath.c_str()))
            PORT_LOG_WARNING(kLog, "cannot delete the old save file %s", kept[i].readablePath.c_str());
    }
}

} // namespace

void SaveLogFile::encode(const SaveCipher* cipher, const u8* data, u32 size, std::vector<u8>& bytes) {
    bytes.assign(data, data + size);
    const u16 checksum = saveChecksum(data, size);
    bytes.push_back(static_cast<u8>(checksum & 0xFF));
    bytes.push_back(static_cast<u8>(checksum >> 8));
    if (cipher)
        cipher->apply(bytes.data(), bytes.size());
}

bool SaveLogFile::decode(const SaveCipher& cipher, std::vector<u8>& bytes) {
    cipher.apply(bytes.data(), bytes.size());
    if (bytes.size() < kChecksumBytes)
        return false;
    const u32 size = static_cast<u32>(bytes.size() - kChecksumBytes);
    const u16 stored = static_cast<u16>(bytes[size] | (bytes[size + 1] << 8));
    if (saveChecksum(bytes.data(), size) != stored)
        return false;
    bytes.resize(size);
    return true;
}

SaveStatus listSaveFiles(const SaveVolume& volume, const std::string& subDirectory,
                         const std::string& extension, SaveListing& listing) {
    listing = SaveListing{};
    if (!isValidSubDirectory(subDirectory.c_str()))
        return kSaveBadPath;
    std::string folders;
    std::string base;
    splitSubDirectory(subDirectory, folders, base);
    for (u32 d : existingDirectoryNumbers(volume, listing))
        listFolder(volume, saveDirectory(volume.root, volume.dataDirectory, d, folders), base, extension,
                   listing);
    std::stable_sort(listing.entries.begin(), listing.entries.end(),
                     [](const SaveListEntry& a, const SaveListEntry& b) {
                         return port::lessNoCase(a.readableName, b.readableName);
                     });
    return kSaveDone;
}

SaveStatus writeSaveFile(const SaveVolume& volume, const SaveWriteRequest& request, const u8* bytes, u32 size,
                         u32 dataSize, std::string& readablePath, std::string& storedPath) {
    if (!bytes || size == 0)
        return kSaveNoData;
    u64 available = 0;
    if (filesOf(volume).freeDiskSpace(volume.root.c_str(), &available) && available < kPlentyOfSpace &&
        available <= dataSize)
        return kSaveDiskFull;

    const SaveTimestamp time = localTimestamp(currentTime(volume));
    std::string readable;
    std::string stored;
    if (request.plain) {
        // A plain file is written in place under its own name, as a dump: the store never loads it.
        stored = expandPlainName(request.subDirectory, time, request.extension);
        readable = stored;
        if (const u32 error = writeFile(filesOf(volume), stored, bytes, size, false);
            error != port::kErrorSuccess) {
            filesOf(volume).deleteFile(stored.c_str());
            return writeFailure(error);
        }
    } else {
        const SaveStatus written = storeUnderNewName(volume, request, time, bytes, size, readable, stored);
        if (written != kSaveDone)
            return written;
    }
    readablePath = readable;
    storedPath = stored;
    // A plain name carries no date and number of the store's form, so only enciphered saves rotate.
    if (request.keepCount >= 0 && !request.plain)
        rotate(volume, request);
    return kSaveDone;
}

SaveStatus loadNewestValid(const SaveVolume& volume, const SaveLoadRequest& request, std::vector<u8>& record,
                           std::string& readablePath, std::string& storedPath) {
    SaveListing listing;
    SaveStatus listed = listSaveFiles(volume, request.subDirectory, request.extension, listing);
    if (listed != kSaveDone)
        return listed;
    const u64 now = timestampKey(localTimestamp(currentTime(volume)));
    std::vector<const SaveListEntry*> present;
    std::vector<const SaveListEntry*> future;
    for (const SaveListEntry& entry : listing.entries) {
        if (entry.readable)
            (entry.time > now ? future : present).push_back(&entry);
    }
    if (present.empty() && future.empty())
        return listing.unreadable > 0 || listing.unreadableFolders > 0 ? kSaveNoneReadable : kSaveNotFound;

    // Newest first: the present files, then those dated ahead of the clock.
    std::vector<const SaveListEntry*> order(present.rbegin(), present.rend());
    order.insert(order.end(), future.rbegin(), future.rend());
    bool passedOver = false;
    bool unread = false;
    for (const SaveListEntry* entry : order) {
        std::vector<u8> bytes;
        if (!readWholeFile(filesOf(volume), entry->storedPath, bytes)) {
            // Skipped, never deleted, so a later load finds it.
            PORT_LOG_WARNING(kLog, "cannot read the save file %s; it is kept", entry->readablePath.c_str());
            passedOver = true;
            unread = true;
            continue;
        }
        bool good = SaveLogFile::decode(*volume.cipher, bytes);
        if (good && request.check)
            good = request.check(bytes.data(), static_cast<u32>(bytes.size()), entry->readableName.c_str(),
                                 request.userValue) != 0;
        if (!good) {
            PORT_LOG_WARNING(kLog, "deleting the damaged save file %s", entry->readablePath.c_str());
            filesOf(volume).deleteFile(entry->storedPath.c_str());
            passedOver = true;
            continue;
        }
        if (entry->time <= now) {
            for (const SaveListEntry* ahead : future)
                filesOf(volume).deleteFile(ahead->storedPath.c_str());
        }
        record = std::move(bytes);
        readablePath = entry->readablePath;
        storedPath = entry->storedPath;
        return passedOver ? kSaveRecovered : kSaveDone;
    }
    return unread ? kSaveNoneReadable : kSaveAllDamaged;
}
