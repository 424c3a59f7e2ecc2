#pragma once

#include "engine/core/stream/dv_stream.h"
#include "engine/core/text/dv_string.h"

class DvFile;

// A stream over a file of which one window (a fixed number of bytes starting at a multiple of the
// window size) is kept in memory. Reads and writes work in the window; moving past it writes back
// the part of the window that was changed (nothing when none was) and loads the window that holds
// the new position.
//
// The file is opened on demand, read and write, keeping what it holds: bytes the stream never
// writes stay as they are, and a window written back never reaches past the stream's size.
// Opening is fatal when it fails (as every DvFile open is); a stream without a path opens nothing
// and then neither loads nor writes back.
class DvMemoryCachedStream : public DvStream {
    DV_DECLARE_CLASS(DvMemoryCachedStream)
public:
    // Without a path or window size (setPath gives them).
    DvMemoryCachedStream() = default;
    // As setPath.
    DvMemoryCachedStream(const char* path, u32 windowSize);
    // Closes, then releases the path.
    ~DvMemoryCachedStream() override;

    // Closes, then caches the file at `path` through windows of `windowSize` bytes (0 leaves the
    // stream unusable: it reads and writes nothing). A file that exists is opened now and the
    // stream's size starts as its size; otherwise the size is 0 and the file is created on the
    // first write-back. The position is 0.
    void setPath(const char* path, u32 windowSize);

    // The open file's answer, true while none is open.
    bool isReadable() override;
    bool isWritable() override;
    bool isSeekable() override;
    bool isAsync() override;
    u32 tell() override;
    // Flushes, frees the window and deletes the file object; window, position, window start and
    // size become 0 (the path stays).
    void close() override;
    // Writes the changed part of the window back (nothing for an unchanged window).
    void flush() override;
    // Up to the stream's size; fewer when a window cannot be loaded.
    u32 read(void* buffer, u32 size) override;
    // Grows the size to the furthest byte written. Fewer bytes when a window cannot be moved.
    u32 write(const void* buffer, u32 size) override;
    // The size becomes min(size, `size`).
    void reserve(u32 size) override;
    u32 getSize() override;
    // A target beyond the size leaves the position where it was (and is returned); other whence
    // values aim at 0. Gives 0 when the window must move and the file cannot be written.
    u32 seek(s32 offset, u32 whence) override;

    u32 windowSize() const { return mWindowSize; }
    u32 windowStart() const { return mWindowStart; }
    const char* path() const { return mPath.text(); }

private:
    // Opens the file (mode "read and write, keeping") when it is not open yet; false when there
    // is no path or the opened file cannot be written.
    bool openFile();
    // Allocates the window and loads the one holding the position; false when that fails.
    bool ensureWindow();
    // Writes the window back when it was changed, then loads the window holding `target`.
    bool loadWindow(u32 target);
    // Writes the changed part of the window back; false when the file cannot be had.
    bool writeBack();
    // Moves the position to `target` (at most the size), moving the window when the target is
    // outside it; false when the window could not be moved.
    bool moveTo(u32 target);

    u8* mpWindow = nullptr;
    u32 mPosition = 0;
    u32 mWindowSize = 0;
    u32 mWindowStart = 0;
    u32 mSize = 0;
    DvString mPath;
    DvFile* mpFile = nullptr; // owned, opened on demand
    // The window holds bytes not yet in the file, between these offsets of the window.
    bool mDirty = false;
    u32 mDirtyBegin = 0;
    u32 mDirtyEnd = 0;
};
