/*
 * Forwards each file operation to the port function of the same name, passing arguments and
 * results through untouched. The methods are virtual and the object holds no state, so one shared
 * const instance serves every caller that supplies no replacement, while a derived class can
 * override a single call and leave the others on the real disk.
 */
#include "platform/savedata/save_file_system.h"

#include "port/sys/filesystem.h"
#include "port/sys/volume.h"

std::unique_ptr<port::File> SaveFileSystem::openFile(const char* path,
                                                     const port::FileOpenOptions& options) const {
    // The port:: qualifier matters: the bare name would find this member first and recurse.
    return port::openFile(path, options);
}

std::unique_ptr<port::DirectorySearch> SaveFileSystem::findFirstFile(const char* pattern,
                                                                     port::DirectoryEntry* first) const {
    return port::findFirstFile(pattern, first);
}

bool SaveFileSystem::createDirectory(const char* path) const {
    return port::createDirectory(path);
}

u32 SaveFileSystem::fileAttributes(const char* path) const {
    return port::fileAttributes(path);
}

bool SaveFileSystem::createNewFile(const char* path) const {
    return port::createNewFile(path);
}

bool SaveFileSystem::deleteFile(const char* path) const {
    return port::deleteFile(path);
}

bool SaveFileSystem::moveFile(const char* from, const char* to) const {
    return port::moveFile(from, to);
}

bool SaveFileSystem::commitFileToDisk(const char* path) const {
    return port::commitFileToDisk(path);
}

bool SaveFileSystem::freeDiskSpace(const char* path, u64* bytesAvailable) const {
    return port::freeDiskSpace(path, bytesAvailable);
}

const SaveFileSystem& SaveFileSystem::system() {
    // Built on the first call, which the language makes thread-safe; the reference stays valid
    // until static destruction at exit.
    static const SaveFileSystem files;
    return files;
}
