#pragma once

#include "port/sys/directory.h"
#include "port/sys/file.h"
#include "port/sys/types.h"

#include <memory>

// Every file call of the save code, on engine paths, each setting the calling thread's last error
// as port/sys does. The base hands each call to the system; a test derives from it to make one
// call fail the way a full or failing disk does. Any thread.
class SaveFileSystem {
public:
    virtual ~SaveFileSystem() = default;

    virtual std::unique_ptr<port::File> openFile(const char* path,
                                                 const port::FileOpenOptions& options) const;
    virtual std::unique_ptr<port::DirectorySearch> findFirstFile(const char* pattern,
                                                                 port::DirectoryEntry* first) const;
    virtual bool createDirectory(const char* path) const;
    virtual u32 fileAttributes(const char* path) const;
    virtual bool createNewFile(const char* path) const;
    virtual bool deleteFile(const char* path) const;
    // Never replaces: false with kErrorAlreadyExists when `to` exists.
    virtual bool moveFile(const char* from, const char* to) const;
    virtual bool commitFileToDisk(const char* path) const;
    virtual bool freeDiskSpace(const char* path, u64* bytesAvailable) const;

    // The system's calls, unchanged.
    static const SaveFileSystem& system();
};
