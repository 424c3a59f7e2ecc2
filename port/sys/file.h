#pragma once

#include "port/sys/filesystem.h"
#include "port/sys/types.h"

#include <memory>

namespace port {

// A seek to before the start of the file.
inline constexpr u32 kErrorNegativeSeek = 131;

enum class FileAccess : u8 { Read, Write, ReadWrite };

// What other opens of the same file may do while this handle is open. Enforced with advisory
// locks: it holds against every open that goes through this layer, not against other programs.
enum class FileSharing : u8 {
    None, // no other open at all
    Read, // other read-only opens that share reading too
};

enum class FileCreation : u8 {
    OpenExisting, // fails with kErrorFileNotFound when missing
    CreateAlways, // creates, or empties an existing file
    OpenAlways,   // opens, or creates when missing
};

struct FileOpenOptions {
    FileAccess access = FileAccess::Read;
    FileSharing sharing = FileSharing::Read;
    FileCreation creation = FileCreation::OpenExisting;
    // The handle accepts readAsync.
    bool backgroundReads = false;
};

enum class SeekOrigin : u8 { Begin, Current, End };

// Runs on the thread that issued the background read, inside its sleepAlertable. `error` is
// kErrorSuccess or the read's failure; `bytesRead` is short at the end of the file.
using ReadCompletion = void (*)(void* user, u32 error, u32 bytesRead);

// An open file. One thread at a time. Every call sets the calling thread's last error
// (lastError(), 0 after a success).
class File {
public:
    // Closes the file. A background read still running is waited for (its buffer is no longer
    // written once the destructor returns) and its completion is dropped, never delivered.
    virtual ~File() = default;

    // Reads at the file pointer until `size` bytes or the end of the file. False on failure.
    virtual bool read(void* buffer, u32 size, u32* bytesRead) = 0;
    // Writes at the file pointer. False on failure (a full disk, say).
    virtual bool write(const void* buffer, u32 size, u32* bytesWritten) = 0;
    // Moves the file pointer. A target before the start fails with kErrorNegativeSeek and does
    // not move; past the end is allowed.
    virtual bool seek(s64 distance, SeekOrigin origin, u64* newPosition) = 0;
    virtual bool getSize(u64* bytes) = 0;
    // The file ends at the file pointer (grows with zeros or is cut).
    virtual bool setEndOfFile() = 0;

    // Starts reading `size` bytes at `offset` into `buffer` on a worker, without the file pointer.
    // On true the completion runs once, on the calling thread, when that thread sleeps
    // alertably; `buffer` must stay valid until then. On false (a handle opened without
    // backgroundReads, a write-only handle, no worker) nothing was started and no completion
    // will come.
    virtual bool readAsync(u64 offset, void* buffer, u32 size, ReadCompletion completion, void* user) = 0;
};

// Opens the file at an engine path. Null on failure, with the reason in the last error:
// kErrorFileNotFound, kErrorPathNotFound, kErrorAccessDenied (also for a folder),
// kErrorSharingViolation, ... A read-only open that finds no exact name takes the entry that
// matches without regard to case, folder by folder.
std::unique_ptr<File> openFile(const char* enginePath, const FileOpenOptions& options);

// Runs the completions of background reads issued by the calling thread that have finished,
// waiting up to `timeoutMs` (kWaitInfinite from sync.h waits for ever) for the first one.
// True when at least one completion ran.
bool sleepAlertable(u32 timeoutMs);

// Bytes per sector of the volume holding the engine path (a file or folder that exists):
// 2048 for optical-style volumes, 512 for every other. False (last error set) when the path
// cannot be examined.
bool volumeSectorSize(const char* enginePath, u32* bytesPerSector);

// Test seams, installed like the clock hooks: null members keep the system's behaviour. The hooks
// must outlive their installation; install null to restore the system.
struct FileHooks {
    // Answers volumeSectorSize instead of the system (and sets the last error).
    bool (*sectorSize)(void* user, const char* enginePath, u32* bytesPerSector) = nullptr;
    // Gets every file openFile has opened and returns the handle the caller receives (a
    // fault-injecting wrapper, say).
    std::unique_ptr<File> (*wrapFile)(void* user, std::unique_ptr<File> file) = nullptr;
    void* user = nullptr;
};
void installFileHooks(const FileHooks* hooks);

} // namespace port
