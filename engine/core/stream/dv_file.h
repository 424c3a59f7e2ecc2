#pragma once

#include "engine/core/classes/object.h"
#include "engine/core/system/dv_time.h"
#include "engine/core/text/dv_string.h"

#include <memory>

namespace port {
class File;
class DirectorySearch;
} // namespace port

// The engine's one class for files on disk. A file is closed (mode 16) or open in one of six
// modes; open always closes first, so one object serves several files in turn. Any failure to
// open, read or write ends the process through fatalError ("Failed open file. %s %d\n" with the
// path and the system's error code): callers never see a failed open.
//
// A DvFile belongs to one thread at a time. In the sector mode a background read completes only
// while the thread that issued it waits in waitAsync (or in the next read), so that thread must be
// the one that waits.
class DvFile : public DvObject {
    DV_DECLARE_CLASS(DvFile)
public:
    static constexpr u32 kModeClosed = 16;
    static constexpr u32 kModeRead = 17;         // read, shared read, must exist
    static constexpr u32 kModeSectorRead = 18;   // as 17, with sector reads that can run in the background
    static constexpr u32 kModeWriteReplace = 19; // write, no sharing, always created (emptied)
    static constexpr u32 kModeWriteKeep = 20;    // write, no sharing, opened or created
    static constexpr u32 kModeReadWriteReplace = 21; // read and write, no sharing, always created
    static constexpr u32 kModeReadWriteKeep = 22;    // read and write, no sharing, opened or created

    // Whence values of seek; any other does nothing and gives 0.
    static constexpr u32 kSeekBegin = 1;
    static constexpr u32 kSeekCurrent = 2;
    static constexpr u32 kSeekEnd = 3;

    // The sector of the sector mode; volumes with larger sectors open that mode as kModeRead.
    static constexpr u32 kSectorSize = 2048;

    // A directory entry: the result of one step of a search over a wildcard pattern.
    class FileInfo : public DvObject {
        DV_DECLARE_CLASS(FileInfo)
    public:
        // Attribute bits of mAttr.
        static constexpr u32 kAttrDirectory = 0x1;
        static constexpr u32 kAttrArchive = 0x2;
        static constexpr u32 kAttrHidden = 0x4;
        static constexpr u32 kAttrNormal = 0x8;
        static constexpr u32 kAttrReadOnly = 0x10;
        static constexpr u32 kAttrSystem = 0x20;

        FileInfo();
        ~FileInfo() override;

        void registerProperties(DvPropertyList* list) override;

        // With a pattern: ends a running search, starts one over the sanitised pattern and fills
        // the record from the first entry (false when nothing matches). With null: fills the record
        // from the next entry of the running search (false when none runs or none is left). The
        // search stays open until the next findFirst with a pattern or the record's destruction.
        bool findFirst(const char* pattern);

        // "Folder" for a folder, else the name after its first dot when that dot is not the first
        // character, else "". Valid while mName is unchanged.
        const char* getType() const;

        u32 lastError() const { return mLastError; }

        u64 mSize = 0;
        DvString mName;
        DvString mAltName; // never set by the search; released with the record
        u32 mAttr = 0;
        DvTime mCreation;
        DvTime mLastAccess;
        DvTime mLastWrite;

    private:
        std::unique_ptr<port::DirectorySearch> mpSearch;
        u32 mLastError = 0;
    };

    // Starts closed; with a path the file is opened at once. The last error is then 0.
    explicit DvFile(const char* path = nullptr, u32 mode = kModeRead);
    // Closes the file. A background read in flight is waited for but not delivered.
    ~DvFile() override;

    // Closes, then opens `path` in `mode`. Fatal on any failure (a mode outside 17-22 too);
    // returns true otherwise.
    virtual bool open(const char* path, u32 mode);
    virtual void close();
    // Bytes read: fewer at the end of the file (0 at or past it in the sector mode).
    virtual u32 read(void* buffer, u32 size);
    // The sector mode reads the partial first and last sectors now and starts the whole sectors
    // between as one background read into `buffer`; the result is the number of bytes that will
    // be there once waitAsync returns. `buffer` must not be touched, nor another read issued,
    // before waitAsync. Other modes: read.
    virtual u32 readAsync(void* buffer, u32 size);
    // Sector mode: waits until the outstanding background read, if any, has completed.
    virtual void waitAsync();
    virtual u32 write(const void* buffer, u32 size);
    // Returns the new position. The sector mode moves its own position (from the start not
    // clamped; from the current position clamped to the file; from the end `offset` counts back,
    // 0 when it reaches the start). Other modes move the system's file pointer (from the end the
    // offset is added to the size); a seek before the start does not move and gives the position.
    virtual u32 seek(s32 offset, u32 whence);
    virtual u32 tell();
    virtual u32 getSize();
    // Sets the end of the file at `size`; the position stays where it was.
    virtual void truncate(u32 size);
    virtual bool isReadable();
    virtual bool isWritable();
    virtual bool isAsync();
    virtual bool modeIsReadable(u32 mode);
    virtual bool modeIsWritable(u32 mode);
    virtual bool modeIsAsync(u32 mode);

    // Memory for a DvFile from the allocator of DvFile's memory category, tagged with its class
    // id, not constructed (the memory-cached stream builds its file in it). Null when refused.
    static void* allocate(u32 size, u32 alignment);

    u32 mode() const { return mMode; }
    const char* path() const { return mPath; }
    // The system's error code after the latest system call.
    u32 lastError() const { return mLastError; }

private:
    // The read in flight of the sector mode.
    struct AsyncRead {
        u32 offset = 0;
        u8* buffer = nullptr;
        u32 size = 0;
        u32 pending = 0; // non-zero until the completion has run
        u32 error = 0;
        u32 bytesRead = 0;
    };

    static void onReadComplete(void* user, u32 error, u32 bytesRead);
    [[noreturn]] void fail();
    // Clamps a request at the current position of the sector mode to the file (never wraps).
    u32 clampToSize(u32 size) const;
    // Starts a background read; fatal when the system refuses it.
    void startRead(u32 offset, void* buffer, u32 size);
    // A background read that is waited for at once.
    void readNow(u32 offset, void* buffer, u32 size);
    // The partial sector at `offset` (any position inside it): `count` bytes from there into `out`.
    void readPartialSector(u32 offset, u8* out, u32 count);
    u32 readSectors(u8* out, u32 size, bool background);

    std::unique_ptr<port::File> mHandle; // null when closed
    u32 mMode = kModeClosed;
    u32 mSize = 0;     // sector mode only
    u32 mPosition = 0; // sector mode only: the system's file pointer is not used
    char mPath[260] = {};
    AsyncRead mAsync;
    u8* mpSectorBuffer = nullptr; // sector mode only: kSectorSize bytes from TEMPORARY, alignment 16
    u32 mLastError = 0;
};
