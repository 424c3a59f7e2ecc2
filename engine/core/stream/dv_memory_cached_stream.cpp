/*
 * Copies bytes between the caller and one window of a file, swapping the window as the position
 * crosses its edges. loadWindow does every swap and calls writeBack first, so changed bytes reach
 * the file before they are overwritten. The window is allocated by the first read or write that
 * needs it; until then seek changes only mPosition. mSize is the stream's own size, which can
 * differ from the file's until a write-back.
 */
#include "engine/core/stream/dv_memory_cached_stream.h"

#include "engine/core/memory/allocator.h"
#include "engine/core/stream/dv_file.h"
#include "engine/core/stream/path.h"

#include <algorithm>
#include <cstring>

DV_DEFINE_CLASS(DvMemoryCachedStream)

namespace {

constexpr u32 kWindowAlignment = 16;

} // namespace

DvMemoryCachedStream::DvMemoryCachedStream(const char* path, u32 windowSize) {
    setPath(path, windowSize);
}

DvMemoryCachedStream::~DvMemoryCachedStream() {
    // The write-back may still have to open the file by mPath, so the path is released after this.
    close();
    mPath.release();
}

void DvMemoryCachedStream::setPath(const char* path, u32 windowSize) {
    // Comes first so that pending bytes go to the old file, under the old window size.
    close();
    mPath.assign(path);
    mWindowSize = windowSize;
    if (!mPath.empty() && fileExists(mPath.text()) && openFile())
        mSize = mpFile->getSize();
}

bool DvMemoryCachedStream::openFile() {
    // A file that turned out not to be writable stays in mpFile, so later calls repeat the answer
    // without opening it again.
    if (!mpFile) {
        if (mPath.empty())
            return false;
        void* memory = DvFile::allocate(sizeof(DvFile), 16);
        if (!memory)
            return false;
        mpFile = new (memory) DvFile();
        // Keeping, never replacing: the stream caches the file's bytes, it does not start it anew.
        mpFile->open(mPath.text(), DvFile::kModeReadWriteKeep);
    }
    return mpFile->isWritable();
}

bool DvMemoryCachedStream::isReadable() {
    return mpFile ? mpFile->isReadable() : true;
}

bool DvMemoryCachedStream::isWritable() {
    return mpFile ? mpFile->isWritable() : true;
}

bool DvMemoryCachedStream::isSeekable() {
    return mpFile ? mpFile->isReadable() : true;
}

bool DvMemoryCachedStream::isAsync() {
    return false;
}

u32 DvMemoryCachedStream::tell() {
    return mPosition;
}

u32 DvMemoryCachedStream::getSize() {
    return mSize;
}

void DvMemoryCachedStream::reserve(u32 size) {
    // This only ever cuts. The file is not shortened and the position is not moved: one left at or
    // past the new size reads 0 bytes.
    mSize = std::min(mSize, size);
}

bool DvMemoryCachedStream::writeBack() {
    if (!mDirty)
        return true;
    if (!openFile())
        return false;
    // Bytes past the stream's size (cut by reserve) are not the stream's any more.
    const u32 valid = mSize > mWindowStart ? std::min(mWindowSize, mSize - mWindowStart) : 0;
    // With a window of 4096 bytes at 4096 and the size cut to 5000, valid is 904: a changed range
    // of 100 to 2000 is written as 804 bytes at file offset 4196.
    const u32 end = std::min(mDirtyEnd, valid);
    if (mDirtyBegin < end) {
        mpFile->seek(static_cast<s32>(mWindowStart + mDirtyBegin), DvFile::kSeekBegin);
        mpFile->write(mpWindow + mDirtyBegin, end - mDirtyBegin);
    }
    mDirty = false;
    return true;
}

bool DvMemoryCachedStream::loadWindow(u32 target) {
    // On failure the old window, its start and its changed range are all still in place.
    if (!writeBack())
        return false;
    if (mpFile && !mpFile->isWritable())
        return false;
    // Target 10000 with a window of 4096 gives 10000 - 1808 = 8192. The window size cannot be 0
    // here, since ensureWindow allocates no window in that case.
    const u32 start = target - target % mWindowSize;
    u32 loaded = 0;
    // A file not open yet did not exist when the path was set: it has nothing to load.
    if (mpFile) {
        const u32 fileSize = mpFile->getSize();
        if (start < fileSize) {
            mpFile->seek(static_cast<s32>(start), DvFile::kSeekBegin);
            loaded = mpFile->read(mpWindow, std::min(mWindowSize, fileSize - start));
        }
    }
    // What the file does not hold reads as zeros, never as the previous window's bytes.
    std::memset(mpWindow + loaded, 0, mWindowSize - loaded);
    mWindowStart = start;
    return true;
}

bool DvMemoryCachedStream::ensureWindow() {
    if (mpWindow)
        return true;
    if (mWindowSize == 0)
        return false;
    mpWindow = static_cast<u8*>(allocatorTableEntry(kMemTemporary)->allocate(mWindowSize, kWindowAlignment));
    if (!mpWindow)
        return false;
    if (loadWindow(mPosition))
        return true;
    // Freed again so that a non-null mpWindow always means a loaded window.
    freeToOwner(allocatorTableEntry(kMemTemporary), mpWindow);
    mpWindow = nullptr;
    return false;
}

bool DvMemoryCachedStream::moveTo(u32 target) {
    // Comparing the distance avoids the sum of start and size, which could wrap. For a window of
    // 4096 at 8192, 12287 is inside and 12288 is outside.
    if (mpWindow && (target < mWindowStart || target - mWindowStart >= mWindowSize)) {
        if (!loadWindow(target))
            return false;
    }
    // Set only once the window has moved, so a failed seek keeps the old position.
    mPosition = target;
    return true;
}

u32 DvMemoryCachedStream::seek(s32 offset, u32 whence) {
    if (!isSeekable())
        return 0;
    // 64 bits keep the sums from wrapping. kSeekEnd counts backwards: size 100 and offset 10 give
    // 90, and a negative offset lands past the size and is refused below.
    s64 target = 0;
    if (whence == kSeekBegin)
        target = offset;
    else if (whence == kSeekCurrent)
        target = static_cast<s64>(mPosition) + offset;
    else if (whence == kSeekEnd)
        target = static_cast<s64>(mSize) - offset;
    if (target < 0 || target > static_cast<s64>(mSize))
        return mPosition;
    if (!moveTo(static_cast<u32>(target)))
        return 0;
    return mPosition;
}

u32 DvMemoryCachedStream::read(void* buffer, u32 size) {
    // ensureWindow is asked last, so a read that has nothing to give allocates nothing.
    if (!isReadable() || mPosition >= mSize || size == 0 || !ensureWindow())
        return 0;
    const u32 count = std::min(size, mSize - mPosition);
    u8* out = static_cast<u8*>(buffer);
    u32 done = 0;
    while (done < count) {
        if (mPosition < mWindowStart || mPosition - mWindowStart >= mWindowSize) {
            if (!loadWindow(mPosition))
                break;
        }
        const u32 inWindow = mPosition - mWindowStart;
        // Reading 200 bytes at position 4000 with a window of 4096 takes 96 here, then loads the
        // next window and takes the other 104.
        const u32 piece = std::min(count - done, mWindowSize - inWindow);
        std::memcpy(out + done, mpWindow + inWindow, piece);
        done += piece;
        mPosition += piece;
    }
    return done;
}

u32 DvMemoryCachedStream::write(const void* buffer, u32 size) {
    if (!isWritable() || size == 0 || !ensureWindow())
        return 0;
    // Positions are 32-bit: nothing is written past the last one.
    const u32 count = std::min(size, 0xFFFFFFFFu - mPosition);
    const u8* in = static_cast<const u8*>(buffer);
    u32 done = 0;
    while (done < count) {
        if (mPosition < mWindowStart || mPosition - mWindowStart >= mWindowSize) {
            if (!loadWindow(mPosition))
                break;
        }
        const u32 inWindow = mPosition - mWindowStart;
        const u32 piece = std::min(count - done, mWindowSize - inWindow);
        std::memcpy(mpWindow + inWindow, in + done, piece);
        if (!mDirty) {
            mDirtyBegin = inWindow;
            mDirtyEnd = inWindow + piece;
            mDirty = true;
        } else {
            // One range covers all changes: writes at 10 to 20 and 100 to 110 give 10 to 110. The
            // bytes between are what the window already held, so writing them back does no harm.
            mDirtyBegin = std::min(mDirtyBegin, inWindow);
            mDirtyEnd = std::max(mDirtyEnd, inWindow + piece);
        }
        done += piece;
        mPosition += piece;
        // Must grow with each piece, not after the loop: the next loadWindow writes this window
        // back and cuts it at mSize, which would drop bytes just written past the old size.
        mSize = std::max(mSize, mPosition);
    }
    return done;
}

void DvMemoryCachedStream::flush() {
    if (isWritable() && mpWindow)
        writeBack();
}

void DvMemoryCachedStream::close() {
    // Needs the window, the file and mSize as they are, so it runs before they are freed and
    // reset.
    flush();
    if (mpWindow)
        freeToOwner(allocatorTableEntry(kMemTemporary), mpWindow);
    delete mpFile;
    mpFile = nullptr;
    mpWindow = nullptr;
    mDirty = false;
    mPosition = 0;
    mWindowStart = 0;
    mSize = 0;
}
