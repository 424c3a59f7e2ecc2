/*
 * Reads and writes disk files through a port handle in two ways, chosen by the mode given to open.
 * The plain modes pass calls to the handle and use the system's file pointer. The sector mode
 * keeps its own position and cached size, and readSectors splits a request into partial sectors,
 * copied through a bounce buffer, and whole sectors read straight into the caller's memory where
 * possible. Those reads share one in-flight record, so a new one may start only after waitAsync
 * has seen the last one complete. FileInfo separately walks a directory search and turns entries
 * into engine values.
 */
#include "engine/core/stream/dv_file.h"

#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/path.h"
#include "engine/core/system/fatal.h"
#include "port/sys/directory.h"
#include "port/sys/file.h"
#include "port/sys/filesystem.h"
#include "port/sys/log.h"
#include "port/sys/sync.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

DV_DEFINE_CLASS(DvFile)

namespace {

constexpr const char* kFailMessage = "Failed open file. %s %d\n";
// Works as a mask because the sector size is a power of two: for offset 5000, the masked part is
// 904 and the sector starts at 4096.
constexpr u32 kSectorMask = DvFile::kSectorSize - 1;

// The reason behind a system error code, in words, for the line before the fatal message.
const char* failureReason(u32 code) {
    switch (code) {
    case port::kErrorFileNotFound:
        return "no such file";
    case port::kErrorPathNotFound:
        return "no such folder";
    case port::kErrorTooManyOpenFiles:
        return "too many open files";
    case port::kErrorAccessDenied:
        return "access denied (no permission, or a folder)";
    case port::kErrorInvalidHandle:
        return "the file is not open";
    case port::kErrorNotEnoughMemory:
        return "out of memory";
    case port::kErrorSharingViolation:
        return "in use by another writer";
    case port::kErrorHandleEof:
        return "past its end";
    case port::kErrorInvalidParameter:
        return "an unknown open mode";
    case port::kErrorDiskFull:
        return "the disk is full";
    default:
        return "a system error";
    }
}

// Translates an engine mode into system open options. For an unknown mode, kModeClosed included,
// it answers false and leaves the options unset, so the caller must not use them.
bool modeOptions(u32 mode, port::FileOpenOptions* options) {
    using port::FileAccess;
    using port::FileCreation;
    using port::FileSharing;
    switch (mode) {
    case DvFile::kModeRead:
        *options = {FileAccess::Read, FileSharing::Read, FileCreation::OpenExisting, false};
        return true;
    case DvFile::kModeSectorRead:
        *options = {FileAccess::Read, FileSharing::Read, FileCreation::OpenExisting, true};
        return true;
    case DvFile::kModeWriteReplace:
        *options = {FileAccess::Write, FileSharing::None, FileCreation::CreateAlways, false};
        return true;
    case DvFile::kModeWriteKeep:
        *options = {FileAccess::Write, FileSharing::None, FileCreation::OpenAlways, false};
        return true;
    case DvFile::kModeReadWriteReplace:
        *options = {FileAccess::ReadWrite, FileSharing::None, FileCreation::CreateAlways, false};
        return true;
    case DvFile::kModeReadWriteKeep:
        *options = {FileAccess::ReadWrite, FileSharing::None, FileCreation::OpenAlways, false};
        return true;
    default:
        return false;
    }
}

// Sizes and positions are 32-bit in this class; anything of 4 GiB or more is reported as
// 0xFFFFFFFF instead of wrapping to a small number.
u32 clampToU32(u64 value) {
    return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(value);
}

} // namespace

DvFile::DvFile(const char* path, u32 mode) {
    if (path)
        open(path, mode);
    mLastError = 0;
}

DvFile::~DvFile() {
    close();
}

// Returns only on success, since fail does not come back. The old file is closed first because the
// steps below reuse its path, handle and sector buffer.
bool DvFile::open(const char* path, u32 mode) {
    close();
    if (mode == kModeSectorRead) {
        // Sector reads assume sectors of at most kSectorSize bytes.
        PathParts parts;
        u32 bytesPerSector = 0;
        // A volume with 4096-byte sectors falls back to plain reading, as 2048-byte requests would
        // not be whole sectors there. When the path cannot be split or the sector size is unknown,
        // the sector mode is kept.
        if (makeFullPath(&parts, path) && port::volumeSectorSize(parts.mDirectory, &bytesPerSector) &&
            bytesPerSector > kSectorSize)
            mode = kModeRead;
    }
    sanitizePath(mPath, path);
    port::FileOpenOptions options;
    if (!modeOptions(mode, &options)) {
        mLastError = port::kErrorInvalidParameter;
        fail();
    }
    mHandle = port::openFile(mPath, options);
    // Taken straight after the call, before another system call can replace the code; the same
    // order is kept after the other handle calls.
    mLastError = port::lastError();
    if (!mHandle)
        fail();
    mMode = mode;
    mSize = 0;
    mPosition = 0;
    // The sector mode reads the size once, here. Later reads, seeks and getSize rely on this value
    // and do not ask the system again.
    if (mode == kModeSectorRead) {
        u64 size = 0;
        mHandle->getSize(&size);
        mLastError = port::lastError();
        mSize = clampToU32(size);
        mpSectorBuffer = static_cast<u8*>(allocatorTableEntry(kMemTemporary)->allocate(kSectorSize, 16));
        if (!mpSectorBuffer) {
            mLastError = port::kErrorNotEnoughMemory;
            fail();
        }
    }
    return true;
}

void DvFile::close() {
    // A read still in flight finishes before the handle goes; its completion is dropped.
    mHandle.reset();
    mPath[0] = '\0';
    mMode = kModeClosed;
    mSize = 0;
    mPosition = 0;
    // Cleared only after the handle is gone, because a completion writes to this record and to the
    // buffer it names.
    mAsync = AsyncRead{};
    if (mpSectorBuffer) {
        freeToOwner(allocatorTableEntry(kMemTemporary), mpSectorBuffer);
        mpSectorBuffer = nullptr;
    }
}

// Reports mLastError and ends the process, so callers must store the error code before calling it.
// Code after a call to it may assume that the checked operation succeeded.
void DvFile::fail() {
    // The person reading the message knows the host's path, not the engine's.
    const std::string path = port::hostPath(mPath);
    PORT_LOG_ERROR("file", "\"%s\": %s (error %u)", path.c_str(), failureReason(mLastError), mLastError);
    fatalError(kFailMessage, path.c_str(), static_cast<int>(mLastError));
}

u32 DvFile::read(void* buffer, u32 size) {
    if (mMode == kModeSectorRead)
        return readSectors(static_cast<u8*>(buffer), size, false);
    // A closed file has no handle, so reading it is fatal and not an empty read.
    if (!mHandle) {
        mLastError = port::kErrorInvalidHandle;
        fail();
    }
    u32 bytesRead = 0;
    const bool ok = mHandle->read(buffer, size, &bytesRead);
    mLastError = port::lastError();
    if (!ok)
        fail();
    return bytesRead;
}

u32 DvFile::readAsync(void* buffer, u32 size) {
    if (mMode == kModeSectorRead)
        return readSectors(static_cast<u8*>(buffer), size, true);
    return read(buffer, size);
}

void DvFile::waitAsync() {
    if (mMode != kModeSectorRead)
        return;
    // Completions of other reads of this thread may run first: wait for this file's own.
    while (mAsync.pending)
        port::sleepAlertable(port::kWaitInfinite);
    // The completion only records its error; it becomes fatal here, in the call that waits. With
    // no read outstanding the loop is skipped, and the error is 0 unless an earlier read failed.
    if (mAsync.error != 0) {
        mLastError = mAsync.error;
        fail();
    }
}

u32 DvFile::write(const void* buffer, u32 size) {
    if (!mHandle) {
        mLastError = port::kErrorInvalidHandle;
        fail();
    }
    u32 written = 0;
    const bool ok = mHandle->write(buffer, size, &written);
    mLastError = port::lastError();
    if (!ok)
        fail();
    return written;
}

u32 DvFile::seek(s32 offset, u32 whence) {
    if (whence != kSeekBegin && whence != kSeekCurrent && whence != kSeekEnd)
        return 0;
    if (mMode == kModeSectorRead) {
        if (whence == kSeekBegin) {
            // A position past the end is accepted; clampToSize then makes the next read return 0.
            mPosition = static_cast<u32>(offset);
        } else if (whence == kSeekCurrent) {
            const s64 target = static_cast<s64>(mPosition) + offset;
            mPosition = static_cast<u32>(std::clamp<s64>(target, 0, mSize));
        } else {
            // The offset is subtracted: with size 5000, an offset of 100 gives 4900 and one of
            // -100 gives 5100. The 64-bit arithmetic keeps the negative case from overflowing.
            mPosition =
                offset >= static_cast<s64>(mSize) ? 0 : static_cast<u32>(static_cast<s64>(mSize) - offset);
        }
        return mPosition;
    }
    // Unlike read and write, seeking or asking the size of a closed file is not fatal: the result
    // is 0 and the error code is set.
    if (!mHandle) {
        mLastError = port::kErrorInvalidHandle;
        return 0;
    }
    const port::SeekOrigin origin = whence == kSeekBegin     ? port::SeekOrigin::Begin
                                    : whence == kSeekCurrent ? port::SeekOrigin::Current
                                                             : port::SeekOrigin::End;
    u64 position = 0;
    if (!mHandle->seek(offset, origin, &position)) {
        mLastError = port::lastError();
        // The refused seek left the pointer in place, so a zero move fetches the position to
        // return. mLastError keeps the code of the refusal.
        mHandle->seek(0, port::SeekOrigin::Current, &position);
        return clampToU32(position);
    }
    mLastError = port::lastError();
    return clampToU32(position);
}

u32 DvFile::tell() {
    if (mMode == kModeSectorRead)
        return mPosition;
    // The system holds the position in the plain modes, and a move by zero reports it. On a closed
    // file this gives 0.
    return seek(0, kSeekCurrent);
}

u32 DvFile::getSize() {
    if (mMode == kModeSectorRead)
        return mSize;
    if (!mHandle) {
        mLastError = port::kErrorInvalidHandle;
        return 0;
    }
    u64 size = 0;
    const bool ok = mHandle->getSize(&size);
    mLastError = port::lastError();
    return ok ? clampToU32(size) : 0;
}

void DvFile::truncate(u32 size) {
    const u32 remembered = tell();
    // The handle cuts the file at its file pointer, so the pointer has to move to the new end
    // first and back afterwards. A remembered position beyond the new end is restored as it was,
    // past the end.
    seek(static_cast<s32>(size), kSeekBegin);
    if (mHandle) {
        mHandle->setEndOfFile();
        mLastError = port::lastError();
    }
    seek(static_cast<s32>(remembered), kSeekBegin);
}

bool DvFile::isReadable() {
    return modeIsReadable(mMode);
}
bool DvFile::isWritable() {
    return modeIsWritable(mMode);
}
bool DvFile::isAsync() {
    return modeIsAsync(mMode);
}

bool DvFile::modeIsReadable(u32 mode) {
    return mode == kModeRead || mode == kModeSectorRead || mode == kModeReadWriteReplace ||
           mode == kModeReadWriteKeep;
}

bool DvFile::modeIsWritable(u32 mode) {
    // Relies on the four writing modes being numbered consecutively, 19 to 22; a new mode inside
    // that range would count as writable.
    return mode >= kModeWriteReplace && mode <= kModeReadWriteKeep;
}

bool DvFile::modeIsAsync(u32 mode) {
    return mode == kModeSectorRead;
}

void* DvFile::allocate(u32 size, u32 alignment) {
    DvAllocator* allocator = getClassAllocator(&sDTI);
    return allocator ? allocator->allocateObject(size, alignment, sDTI.id()) : nullptr;
}

// Runs on the thread that issued the read, while it waits. For a 5000-byte file, the sector at
// 4096 delivers 904 bytes and the remaining 1144 are zeroed.
void DvFile::onReadComplete(void* user, u32 error, u32 bytesRead) {
    auto* self = static_cast<DvFile*>(user);
    AsyncRead& read = self->mAsync;
    // Whatever the disk did not deliver (the end of the file inside the last sector) reads as
    // zeros, never as what the buffer held before.
    if (bytesRead < read.size)
        std::memset(read.buffer + bytesRead, 0, read.size - bytesRead);
    read.error = error;
    read.bytesRead = bytesRead;
    read.pending = 0;
}

u32 DvFile::clampToSize(u32 size) const {
    // Checked first so that the subtraction cannot wrap. With size 5000 and position 4000, a
    // request for 3000 bytes becomes 1000.
    if (mPosition >= mSize)
        return 0;
    return std::min(size, mSize - mPosition);
}

// Fills the single in-flight record before issuing the request, because the completion finds its
// buffer and size there. The previous read must have completed, or its record would be
// overwritten.
void DvFile::startRead(u32 offset, void* buffer, u32 size) {
    mAsync.offset = offset;
    mAsync.buffer = static_cast<u8*>(buffer);
    mAsync.size = size;
    mAsync.error = 0;
    mAsync.bytesRead = 0;
    // Set before the request goes out, so that it cannot undo the completion's clearing of the
    // flag.
    mAsync.pending = 1;
    const bool started = mHandle->readAsync(offset, buffer, size, &DvFile::onReadComplete, this);
    mLastError = port::lastError();
    if (!started) {
        // No completion will come for a refused request, so nothing may wait for one.
        mAsync.pending = 0;
        fail();
    }
}

void DvFile::readNow(u32 offset, void* buffer, u32 size) {
    startRead(offset, buffer, size);
    waitAsync();
}

// Reads the whole sector into the bounce buffer and copies out the wanted piece. The count must
// not reach beyond that sector; for offset 5000 the copy starts 904 bytes in, leaving at most
// 1144.
void DvFile::readPartialSector(u32 offset, u8* out, u32 count) {
    const u32 sectorStart = offset & ~kSectorMask;
    readNow(sectorStart, mpSectorBuffer, kSectorSize);
    std::memcpy(out, mpSectorBuffer + (offset - sectorStart), count);
}

// Splits the request into head, whole sectors and tail. In a 10000-byte file at position 1000, a
// request for 6000 bytes takes 1048 bytes up to 2048, then two sectors up to 6144, then 856 bytes
// up to 7000. Only the middle part can run in the background; head and tail are complete on
// return.
u32 DvFile::readSectors(u8* out, u32 size, bool background) {
    // Finishes an earlier background read first, since the in-flight record holds just one.
    waitAsync();
    const u32 n = clampToSize(size);
    if (n == 0)
        return 0;
    const u32 start = mPosition;
    const u32 end = start + n; // within the file, so no wrap
    u32 done = 0;

    if (start & kSectorMask) {
        // The head stops at the sector boundary or at the end of the request, whichever comes
        // first; in the second case nothing else is left to read.
        done = std::min(n, kSectorSize - (start & kSectorMask));
        readPartialSector(start, out, done);
        if (done == n) {
            mPosition += n;
            return n;
        }
    }
    const u32 middleStart = start + done;
    const u32 middleEnd = end & ~kSectorMask;
    const u32 middleSize = middleEnd > middleStart ? middleEnd - middleStart : 0;
    // The tail is read before the middle: it waits for its own read and uses the shared record, so
    // a background read has to be the last one started.
    if (end & kSectorMask)
        readPartialSector(middleEnd, out + (middleEnd - start), end & kSectorMask);

    if (middleSize > 0) {
        u8* middle = out + done;
        if (background) {
            startRead(middleStart, middle, middleSize);
        } else if ((reinterpret_cast<std::uintptr_t>(middle) & 3) == 0) {
            // A destination aligned to four bytes takes the whole middle in one request.
            readNow(middleStart, middle, middleSize);
        } else {
            // Otherwise the sectors go one at a time through the aligned bounce buffer, which
            // costs a request and a copy per sector.
            for (u32 at = 0; at < middleSize; at += kSectorSize) {
                readNow(middleStart + at, mpSectorBuffer, kSectorSize);
                std::memcpy(middle + at, mpSectorBuffer, kSectorSize);
            }
        }
    }
    // Moves on even when the middle is still in flight, so tell already includes bytes that arrive
    // only by waitAsync.
    mPosition += n;
    return n;
}

// FileInfo

DV_DEFINE_CLASS(DvFile::FileInfo)

namespace {

// Rebuilds the attribute word bit by bit from the table; system bits without an entry there are
// dropped.
u32 mapAttributes(u32 system) {
    struct Bit {
        u32 system;
        u32 engine;
    };
    static constexpr Bit kBits[] = {
        {port::kFileAttributeDirectory, DvFile::FileInfo::kAttrDirectory},
        {port::kFileAttributeArchive, DvFile::FileInfo::kAttrArchive},
        {port::kFileAttributeHidden, DvFile::FileInfo::kAttrHidden},
        {port::kFileAttributeNormal, DvFile::FileInfo::kAttrNormal},
        {port::kFileAttributeReadOnly, DvFile::FileInfo::kAttrReadOnly},
        {port::kFileAttributeSystem, DvFile::FileInfo::kAttrSystem},
    };
    u32 engine = 0;
    for (const Bit& bit : kBits) {
        if (system & bit.system)
            engine |= bit.engine;
    }
    return engine;
}

} // namespace

DvFile::FileInfo::FileInfo() = default;

// Defined here and not in the header because destroying the search through its unique_ptr needs
// the complete type, which the header only declares forward.
DvFile::FileInfo::~FileInfo() = default;

bool DvFile::FileInfo::findFirst(const char* pattern) {
    port::DirectoryEntry entry;
    if (pattern) {
        if (mpSearch) {
            mpSearch.reset();
            setLastFileSystemError(port::kErrorSuccess); // ending a search cannot fail here
        }
        char sanitized[kPathBufferSize];
        mpSearch = port::findFirstFile(sanitizePath(sanitized, pattern), &entry);
        mLastError = port::lastError();
        // On failure the record still holds the previous entry's fields, so callers must go by the
        // result. No search is left running, and a following call with null answers false.
        if (!mpSearch)
            return false;
    } else {
        if (!mpSearch)
            return false;
        // Running out of entries does not end the search object; it stays until a new pattern or
        // destruction.
        const bool found = mpSearch->findNext(&entry);
        mLastError = port::lastError();
        setLastFileSystemError(mLastError);
        if (!found)
            return false;
    }
    char name[kPathBufferSize];
    mName.set(sanitizePath(name, entry.name.c_str()));
    mSize = entry.size;
    mAttr = mapAttributes(entry.attributes);
    mCreation = DvTime::fromFileTime(entry.creationTime);
    mLastAccess = DvTime::fromFileTime(entry.lastAccessTime);
    mLastWrite = DvTime::fromFileTime(entry.lastWriteTime);
    return true;
}

const char* DvFile::FileInfo::getType() const {
    if (mAttr & kAttrDirectory)
        return "Folder";
    const char* name = mName.text();
    // Looks for the first dot, not the last: "a.tar.gz" gives "tar.gz", while ".config" and a name
    // without a dot give an empty string. The result points into the text of mName.
    const char* dot = std::strchr(name, '.');
    return dot && dot != name ? dot + 1 : "";
}

void DvFile::FileInfo::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    DvObject::registerProperties(list);
    list->append(DvProperty(this, "mName", PT::String, PA::Bookkeeping, &mName));
    list->append(DvProperty(this, "mSize", PT::U64, PA::Bookkeeping, &mSize));
    list->append(DvProperty(this, "mAttr", PT::U32, PA::Bookkeeping, &mAttr));
    // This property has no field behind it: its value comes from getType, and no setter is given.
    list->append(DvProperty(this, PT::CString, "Type", propertyGetter<PT::CString, &FileInfo::getType>(),
                            nullptr, PA::Bookkeeping));
    list->append(DvProperty(this, "mCreation", PT::Time, PA::Bookkeeping, &mCreation));
    list->append(DvProperty(this, "mLastAccess", PT::Time, PA::Bookkeeping, &mLastAccess));
    list->append(DvProperty(this, "mLastWrite", PT::Time, PA::Bookkeeping, &mLastWrite));
}
