#pragma once

#include "platform/savedata/save_names.h"
#include "platform/savedata/save_status.h"

#include <string>
#include <vector>

// Writing, listing and loading of save files, on the store's worker (or a test's own thread).

class SaveCipher;
class SaveFileSystem;

// (data, size, readable file name, user value): not 0 accepts the record. Runs on the worker.
using SaveCheck = s32 (*)(const u8* data, u32 size, const char* readableName, void* userValue);

// Where the files of one store live and how they are named.
struct SaveVolume {
    std::string root;          // engine path ending with a separator ("D:\")
    std::string dataDirectory; // makeDataDirectoryName
    const SaveCipher* cipher = nullptr;
    // The time used for new names and for "dated in the future"; null takes the system clock.
    s64 (*now)(void* user) = nullptr;
    void* nowUser = nullptr;
    // The file calls; null takes the system's.
    const SaveFileSystem* files = nullptr;
};

// One file found by a listing.
struct SaveListEntry {
    std::string directory;    // the save directory
    std::string readableName; // base + date + time + number + extension
    std::string readablePath; // directory + readable name
    std::string storedPath;   // directory + stored name: the file on disk
    u64 time = 0;             // timestampKey of the name
    bool readable = false;    // it opened for reading
};

struct SaveListing {
    std::vector<SaveListEntry> entries; // sorted by readable name without regard to case, oldest first
    u32 unreadable = 0;                 // entries that did not open for reading
    u32 unreadableFolders = 0;          // folders that exist but could not be listed
};

// An enciphered save file, without a header: RC4(data || checksum), the 16-bit checksum stored
// low byte first and the whole ciphered from the start of the key stream. A plain save holds the
// data alone.
class SaveLogFile {
public:
    static constexpr u32 kChecksumBytes = 2;

    // `bytes` becomes data || checksum, enciphered unless `cipher` is null.
    static void encode(const SaveCipher* cipher, const u8* data, u32 size, std::vector<u8>& bytes);
    // Deciphers a whole file's bytes in place and checks and strips the checksum. False (the
    // bytes then hold the deciphered, unchecked content) when fewer than 2 bytes are there or the
    // checksum does not match.
    static bool decode(const SaveCipher& cipher, std::vector<u8>& bytes);
};

// Every enciphered save file of this sub-directory and extension, over all directory numbers.
// kSaveBadPath for a sub-directory that isValidSubDirectory refuses.
SaveStatus listSaveFiles(const SaveVolume& volume, const std::string& subDirectory,
                         const std::string& extension, SaveListing& listing);

struct SaveWriteRequest {
    std::string subDirectory;
    std::string extension;
    s32 keepCount = -1; // negative: no rotation; plain saves never rotate
    bool plain = false;
    bool commit = false;
};

// Writes `bytes` (data and checksum, already enciphered unless plain) under a new name and rotates
// the old files. `dataSize` is the record's size, for the free-space test. A disk without room,
// found at any step, gives kSaveDiskFull and leaves no file behind.
SaveStatus writeSaveFile(const SaveVolume& volume, const SaveWriteRequest& request, const u8* bytes, u32 size,
                         u32 dataSize, std::string& readablePath, std::string& storedPath);

struct SaveLoadRequest {
    std::string subDirectory;
    std::string extension;
    SaveCheck check = nullptr; // null accepts every file
    void* userValue = nullptr;
};

// Loads the newest file that is whole and that the check accepts into `record`. Damaged and
// refused files on the way are deleted; a file the disk fails to read is skipped and kept
// (kSaveNoneReadable when no other file loads). Files dated after now are tried only when no present file
// is good (so a clock set back keeps the last settings) and are deleted once a present file loads.
SaveStatus loadNewestValid(const SaveVolume& volume, const SaveLoadRequest& request, std::vector<u8>& record,
                           std::string& readablePath, std::string& storedPath);
