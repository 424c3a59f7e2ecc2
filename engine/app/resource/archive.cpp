/*
 * Loads an archive either as a list of 64-bit ids looked up in the resource manager or as a table
 * of zlib-compressed members that become resources. load checks the header and picks the kind; for
 * members, the whole table is checked before decoding starts, in order through one reused
 * DecompressStream or on the manager's workers. DecompressStream keeps two file blocks, one
 * feeding inflate while the other is read ahead. CompressStream is the writing side: write feeds
 * deflate, and close must follow to push out the tail.
 */
#include "engine/app/resource/archive.h"

#include "engine/app/resource/resource_manager.h"
#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

DV_DEFINE_CLASS(rArchive)
DV_DEFINE_CLASS(rArchive::DecompressStream)
DV_DEFINE_CLASS(rArchive::CompressStream)

namespace {

constexpr u32 kArchiveBufferAlignment = 16;

DvAllocator* archiveTemporary() {
    return allocatorTableEntry(kMemTemporary);
}

void* allocateTemporaryBlock(u32 size) {
    return archiveTemporary()->allocate(size, kArchiveBufferAlignment);
}

void freeTemporaryBlock(void* p) {
    if (p)
        freeToOwner(archiveTemporary(), p);
}

// A table read from the file, freed on every way out.
class TemporaryTable {
public:
    explicit TemporaryTable(u32 size)
        : mpData(size ? static_cast<u8*>(allocateTemporaryBlock(size)) : nullptr) {}
    ~TemporaryTable() { freeTemporaryBlock(mpData); }
    TemporaryTable(const TemporaryTable&) = delete;
    TemporaryTable& operator=(const TemporaryTable&) = delete;
    u8* data() const { return mpData; }
    // The table's `size` bytes in one read. A table cut short is not acted on: members would come
    // from bytes never read.
    bool readFrom(DvStream* stream, u32 size) const {
        // An empty table succeeds without touching the stream, which keeps an archive of no
        // members valid.
        return size == 0 || (mpData && stream->read(mpData, size) == size);
    }

private:
    u8* mpData;
};

// An entry of a table whose entries were all checked against the file.
ArchiveEntry checkedEntry(const u8* table, u32 index) {
    ArchiveEntry entry;
    decodeArchiveEntry(table, index, ~0ull, &entry);
    return entry;
}

DvObject* archiveMemberAt(rArchive* archive, u32 index) {
    return archive->getResource(index);
}
// These setters do nothing: members and their number come only from a load, so writing these
// properties must not change the archive.
void ignoreArchiveMember(rArchive*, DvObject*, u32) {}
void ignoreArchiveCount(rArchive*, u32) {}
void ignoreArchiveNumber(rArchive*, u32) {}

} // namespace

// The first fault is kept until the fault is cleared, so a later failure that merely follows from
// it cannot hide the cause.
void MemberFault::set(const char* text) {
    if (none())
        std::snprintf(mText, sizeof mText, "%s", text);
}

void MemberFault::setBadData(const char* zlibMessage) {
    if (none())
        std::snprintf(mText, sizeof mText, "bad compressed data (%s)",
                      zlibMessage ? zlibMessage : "inflate refused it");
}

// Fills the entry from its packed bytes. A path without a terminator fails before anything is
// written to the entry, while a failed bounds test leaves it filled in, which loadMembers relies
// on to print the path and sizes.
bool decodeArchiveEntry(const u8* table, u32 index, u64 fileSize, ArchiveEntry* entry) {
    const u8* p = table + static_cast<size_t>(index) * ArchiveFormat::kEntrySize;
    if (!std::memchr(p, 0, ArchiveFormat::kPathSize))
        return false;
    std::memcpy(entry->path, p, ArchiveFormat::kPathSize);
    entry->classId = ArchiveFormat::readU32(p + ArchiveFormat::kEntryClassId);
    entry->compressedSize = ArchiveFormat::readU32(p + ArchiveFormat::kEntryCompressedSize);
    // One word carries two values: the decoded size in its low bits and the quality offset above
    // them.
    const u32 sizeWord = ArchiveFormat::readU32(p + ArchiveFormat::kEntrySizeWord);
    entry->size = sizeWord & ArchiveFormat::kSizeMask;
    entry->qualityOffset = sizeWord >> ArchiveFormat::kQualityShift;
    entry->offset = ArchiveFormat::readU32(p + ArchiveFormat::kEntryOffset);
    // The sum is made in 64 bits. Offset 0xFFFFFFF0 with 0x20 bytes gives 0x100000010 and is
    // refused, where a 32-bit sum would wrap to 0x10 and pass.
    return static_cast<u64>(entry->offset) + entry->compressedSize <= fileSize;
}

// Inverse of decodeArchiveEntry. Clearing the entry first and copying at most kPathSize - 1
// characters leaves every path terminated; a longer one is cut. The caller must keep the size
// within kSizeMask, as higher bits are not stored.
void encodeArchiveEntry(const ArchiveEntry& entry, u8* out) {
    std::memset(out, 0, ArchiveFormat::kEntrySize);
    std::memcpy(out, entry.path, strnlen(entry.path, ArchiveFormat::kPathSize - 1));
    ArchiveFormat::writeU32(out + ArchiveFormat::kEntryClassId, entry.classId);
    ArchiveFormat::writeU32(out + ArchiveFormat::kEntryCompressedSize, entry.compressedSize);
    ArchiveFormat::writeU32(out + ArchiveFormat::kEntrySizeWord,
                            (entry.size & ArchiveFormat::kSizeMask) |
                                ((entry.qualityOffset & 0x7u) << ArchiveFormat::kQualityShift));
    ArchiveFormat::writeU32(out + ArchiveFormat::kEntryOffset, entry.offset);
}

// An offset of 2 means the archive's own quality, less lowers it and more raises it, held to 0 to
// 4. Quality 2 with offset 3 gives 3; quality 0 with offset 0 gives -2, held to 0. The signed
// arithmetic is needed for that second case.
u32 archiveMemberQuality(u32 archiveQuality, u32 qualityOffset) {
    const s32 quality = static_cast<s32>(archiveQuality) + static_cast<s32>(qualityOffset) - 2;
    return static_cast<u32>(std::clamp(quality, 0, 4));
}

// ---- rArchive ----

rArchive::rArchive() {
    mAttr |= ResourceAttr::Native;
}

rArchive::~rArchive() {
    unload();
}

cResource* rArchive::getResource(u32 index) const {
    return index < mResourceNum && mpResources ? mpResources[index] : nullptr;
}

// Adds up the members as they are now, unlike mTotalSize, which is summed from the table while
// loading. A nested archive counts as its header plus one key per member, without the sizes of the
// resources it holds, and empty slots count nothing.
u32 rArchive::getTotalSize() const {
    u32 total = 0;
    for (u32 i = 0; i < mResourceNum && mpResources; ++i) {
        const cResource* member = mpResources[i];
        if (!member)
            continue;
        if (member->isKindOf(&rArchive::sDTI))
            total += static_cast<const rArchive*>(member)->mResourceNum * ArchiveFormat::kKeySize +
                     ArchiveFormat::kHeaderSize;
        else
            total += member->mSize;
    }
    return total;
}

void rArchive::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    cResource::registerProperties(list);
    list->append(DvProperty(this, PT::U32, "ResourceNum",
                            propertyGetter<PT::U32, &rArchive::getResourceNum>(),
                            propertySetter<PT::U32, &ignoreArchiveNumber>(), attributesOf(0x830006)));
    list->append(DvProperty(this, PT::U32, "TotalSize", propertyGetter<PT::U32, &rArchive::getTotalSize>(),
                            propertySetter<PT::U32, &ignoreArchiveNumber>(), attributesOf(0x830006)));
    list->append(DvProperty(this, "mElapsedTime", PT::F32, attributesOf(0x3000c), &mElapsedTime));
    list->append(DvProperty::makeStructural(this, PT::Group, "ResourceList", attributesOf(0x60019)));
    list->append(DvProperty(this, PT::ClassRef, "Resources", propertyGetter<PT::ClassRef, &archiveMemberAt>(),
                            propertySetter<PT::ClassRef, &ignoreArchiveMember>(), attributesOf(0xa30002),
                            propertyCountGetter<&rArchive::getResourceNum>(),
                            propertyResizer<&ignoreArchiveCount>()));
}

// Releases the members and returns to the empty state. It can run at any point of a load and more
// than once, because unfilled slots are null and the array pointer is cleared. The array goes back
// to the class allocator that allocateMembers took it from.
void rArchive::unload() {
    if (mpResources) {
        for (u32 i = 0; i < mResourceNum; ++i) {
            if (mpResources[i]) {
                cResource::release(mpResources[i]);
                mpResources[i] = nullptr;
            }
        }
        freeToOwner(getClassAllocator(&sDTI), mpResources);
    }
    mpResources = nullptr;
    mResourceNum = 0;
    mTotalSize = 0;
    mElapsedTime = 0.0f;
}

// Overwrites mpResources without freeing it, so the archive must be unloaded first, as load does.
// A count of zero succeeds and leaves the array null.
bool rArchive::allocateMembers(u32 count) {
    if (count == 0)
        return true;
    void* block =
        getClassAllocator(&sDTI)->allocate(count * static_cast<u32>(sizeof(cResource*)), alignof(cResource*));
    if (!block)
        return false;
    // The slots must be null from the start: a load that fails halfway calls unload, which
    // releases every slot that is not null.
    std::memset(block, 0, count * sizeof(cResource*));
    mpResources = static_cast<cResource**>(block);
    mResourceNum = count;
    return true;
}

void rArchive::setFailure(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(mFailure, sizeof mFailure, format, args);
    va_end(args);
}

// Picks the most exact reason known: the decoder's own fault, then an entry of size zero, and only
// then a refusal by the class. The index must belong to a checked table.
void rArchive::setMemberFailure(const u8* table, u32 index, DvDTI* dti, const char* fault) {
    const ArchiveEntry entry = checkedEntry(table, index);
    if (fault)
        setFailure("member %u \"%s\": %s", index, entry.path, fault);
    else if (entry.size == 0)
        setFailure("member %u \"%s\": its entry gives it no bytes", index, entry.path);
    else
        setFailure("member %u \"%s\": its contents were refused by %s", index, entry.path,
                   dti ? dti->name() : "its class");
}

// The header is a 4-byte magic, then a 16-bit version and a 16-bit count, so an archive has at
// most 65535 members. A null stream is reported as a header of 0 bytes.
bool rArchive::load(DvStream* stream) {
    // A second load starts from nothing rather than losing the members held.
    unload();
    mFailure[0] = '\0';
    u8 header[ArchiveFormat::kHeaderSize];
    const u32 got = stream ? stream->read(header, sizeof(header)) : 0;
    if (got != sizeof(header)) {
        setFailure("bad header: %u of its %u bytes", got, ArchiveFormat::kHeaderSize);
        return false;
    }
    const bool references = std::memcmp(header, ArchiveFormat::kMagicReferences, 4) == 0;
    const bool members = std::memcmp(header, ArchiveFormat::kMagicMembers, 4) == 0;
    if (!references && !members) {
        setFailure("bad header: not an archive");
        return false;
    }
    const u32 version = ArchiveFormat::readU16(header + 4);
    if (version != ArchiveFormat::kVersion) {
        setFailure("bad header: version %u, not %u", version, ArchiveFormat::kVersion);
        return false;
    }
    const u32 count = ArchiveFormat::readU16(header + 6);
    return references ? loadReferences(stream, count) : loadMembers(stream, count);
}

bool rArchive::loadReferences(DvStream* stream, u32 count) {
    const u32 bytes = count * ArchiveFormat::kKeySize;
    TemporaryTable keys(bytes);
    // Both allocations are tested together. With a count of zero neither is made and the load goes
    // on to succeed.
    if (!allocateMembers(count) || (bytes != 0 && !keys.data())) {
        setFailure("no memory for its %u members", count);
        unload();
        return false;
    }
    if (!keys.readFrom(stream, bytes)) {
        setFailure("bad size: its list of %u keys is cut short", count);
        unload();
        return false;
    }
    sResource* manager = sResource::mpInstance;
    for (u32 i = 0; i < count; ++i) {
        const u8* key = keys.data() + static_cast<size_t>(i) * ArchiveFormat::kKeySize;
        // The low word comes first: stored words 2 and 1 make the id 0x0000000100000002.
        const u64 id = static_cast<u64>(ArchiveFormat::readU32(key)) |
                       (static_cast<u64>(ArchiveFormat::readU32(key + 4)) << 32);
        // Without a manager the slot stays null and the load still succeeds. Every non-null
        // pointer put here is later handed to cResource::release by unload.
        mpResources[i] = manager ? manager->find(id) : nullptr;
    }
    return true;
}

bool rArchive::loadMembers(DvStream* stream, u32 count) {
    const u32 bytes = count * ArchiveFormat::kEntrySize;
    TemporaryTable table(bytes);
    if (!allocateMembers(count) || (bytes != 0 && !table.data())) {
        setFailure("no memory for its %u members", count);
        unload();
        return false;
    }
    if (!table.readFrom(stream, bytes)) {
        setFailure("bad size: its table of %u entries is cut short", count);
        unload();
        return false;
    }
    // The whole table is checked before any member is made: every path ends within its field and
    // every member lies inside the file (the parallel loader would wait for ever for bytes past
    // its end). Members stored in table order without overlap is what the archive workers need.
    const u64 fileSize = stream->getSize();
    bool ascending = count <= ArchiveFormat::kParallelMemberLimit;
    u64 previousEnd = 0;
    for (u32 i = 0; i < count; ++i) {
        ArchiveEntry entry;
        if (!decodeArchiveEntry(table.data(), i, fileSize, &entry)) {
            // The entry cannot tell which check failed, so the path is tested again. Its text may
            // be printed only in the second case, where it is known to end.
            const u8* field = table.data() + static_cast<size_t>(i) * ArchiveFormat::kEntrySize;
            if (!std::memchr(field, 0, ArchiveFormat::kPathSize))
                setFailure("member %u: bad header: its path does not end within its %u bytes", i,
                           ArchiveFormat::kPathSize);
            else
                setFailure("member %u \"%s\": bad size: its %u compressed bytes at %u pass the end of the "
                           "%" PRIu64 "-byte file",
                           i, entry.path, entry.compressedSize, entry.offset, fileSize);
            unload();
            return false;
        }
        // Touching members are still in order. After one at 100 with 50 bytes the end is 150, so a
        // next offset of 150 keeps the flag and 140 clears it.
        if (entry.offset < previousEnd)
            ascending = false;
        previousEnd = static_cast<u64>(entry.offset) + entry.compressedSize;
    }
    // The workers are the loader thread's: an overlapped file read anywhere else, or a loader
    // without its ring or workers, decodes here.
    sResource* manager = sResource::mpInstance;
    // Any one of these conditions forces decoding in order. The manager is tested for null before
    // it is asked about its workers.
    const bool sequential = (mAttr & ResourceAttr::SequentialMembers) || !stream->isAsync() || !ascending ||
                            !manager || !manager->canRunArchive();
    return sequential ? loadSequential(stream, table.data(), count)
                      : loadParallel(stream, table.data(), count);
}

// Makes the members one after another on the calling thread, in table order and without needing
// the offsets to ascend. The total size is summed up front, before any member is decoded.
bool rArchive::loadSequential(DvStream* stream, const u8* table, u32 count) {
    for (u32 i = 0; i < count; ++i)
        mTotalSize += checkedEntry(table, i).size;
    sResource* manager = sResource::mpInstance;
    if (count == 0)
        return true;
    if (!manager)
        return false;
    // One stream serves all members, so neighbours that share a file block are decoded from the
    // same read.
    DecompressStream member(stream, this);
    for (u32 i = 0; i < count; ++i) {
        // Tested before each member, so an archive marked invalid during its load stops at the
        // next member instead of decoding the rest.
        if (getState() & ResourceState::Invalid) {
            unload();
            return false;
        }
        const ArchiveEntry entry = checkedEntry(table, i);
        DvDTI* dti = DvDTI::findById(entry.classId);
        if (!dti) {
            setFailure("member %u \"%s\": its class id %08X is not registered", i, entry.path, entry.classId);
            return false;
        }
        if (!member.beginMember(entry.offset, entry.compressedSize, entry.size)) {
            setFailure("member %u \"%s\": no memory to decode it", i, entry.path);
            return false;
        }
        mpResources[i] = manager->createFromStream(
            &member, dti, entry.path,
            static_cast<s32>(archiveMemberQuality(getQuality(), entry.qualityOffset)));
        // A live member is taken as it is, its bytes never read; one decoded here must end with
        // its stream, or its checksum (and the size its entry gives) were never checked.
        if (mpResources[i] && member.started() && !readMemberToItsEnd(member)) {
            cResource::release(mpResources[i]);
            mpResources[i] = nullptr;
        }
        // The fault is taken before the next beginMember, which clears it. Closing the member does
        // not.
        const char* fault = member.fault();
        member.close();
        if (!mpResources[i]) {
            setMemberFailure(table, i, dti, fault);
            return false;
        }
    }
    return true;
}

// Hands the checked table to the manager in a fixed order: seek, beginArchive, one
// queueArchiveEntry per member, then runArchive. loadMembers comes here only when the offsets
// ascend without overlap.
bool rArchive::loadParallel(DvStream* stream, const u8* table, u32 count) {
    sResource* manager = sResource::mpInstance;
    if (!manager)
        return false;
    // Queued offsets count from the first member, where the stream is placed before the archive
    // begins. With the first member at 4096, one stored at 5000 is queued at 904.
    const u32 first = count > 0 ? checkedEntry(table, 0).offset : 0;
    stream->seek(static_cast<s32>(first), DvStream::kSeekBegin);
    manager->beginArchive(stream);
    for (u32 i = 0; i < count; ++i) {
        const ArchiveEntry entry = checkedEntry(table, i);
        if (DvDTI* dti = DvDTI::findById(entry.classId))
            mpResources[i] = manager->queueArchiveEntry(
                entry.path, dti, entry.offset - first, entry.compressedSize, entry.size,
                archiveMemberQuality(getQuality(), entry.qualityOffset));
        mTotalSize += entry.size;
    }
    const bool ok = manager->runArchive(this);
    if (!ok) {
        // The run names the first member that failed by its path; the entry gives its number.
        const char* failedPath = manager->archiveFaultPath();
        // An index equal to count means that no entry matched. If several entries have the same
        // path, the first is the one reported.
        u32 index = count;
        for (u32 i = 0; i < count && *failedPath != '\0'; ++i)
            if (std::strncmp(checkedEntry(table, i).path, failedPath, cResource::kPathSize) == 0) {
                index = i;
                break;
            }
        if (index < count)
            setFailure("member %u \"%s\": %s", index, failedPath, manager->archiveFaultText());
        else if (*failedPath != '\0')
            setFailure("member \"%s\": %s", failedPath, manager->archiveFaultText());
        else
            setFailure("its members did not decode (the loader stopped or refused them)");
        unload();
    }
    return ok;
}

// ---- rArchive::DecompressStream ----

rArchive::DecompressStream::DecompressStream(DvStream* source, rArchive* archive)
    : mpSource(source), mpArchive(archive) {
    mpBuffer[0] = static_cast<u8*>(allocateTemporaryBlock(kBlockSize));
    mpBuffer[1] = static_cast<u8*>(allocateTemporaryBlock(kBlockSize));
    mFileSize = source ? source->getSize() : 0;
}

rArchive::DecompressStream::~DecompressStream() {
    // A read-ahead may still be writing into a block, so it has to finish before the blocks are
    // freed.
    if (mpSource)
        mpSource->waitAsync();
    if (mInflateOpen)
        inflateEnd(&mInflate);
    freeTemporaryBlock(mpBuffer[0]);
    freeTemporaryBlock(mpBuffer[1]);
}

// Ends the current member only. The record of which file blocks are held is kept, so the next
// member can start from them.
void rArchive::DecompressStream::close() {
    if (mInflateOpen) {
        inflateEnd(&mInflate);
        mInflateOpen = false;
    }
    if (mpSource)
        mpSource->flush();
}

// Sets up the decoder but reads nothing; input is placed by the first read or by endsCleanly. A
// resource that turns out to be live already therefore costs no file access. An inflate state left
// open by the previous member is ended first, or its memory would be lost.
bool rArchive::DecompressStream::beginMember(u32 offset, u32 compressedSize, u32 size) {
    if (mInflateOpen) {
        inflateEnd(&mInflate);
        mInflateOpen = false;
    }
    if (!mpSource || !mpBuffer[0] || !mpBuffer[1])
        return false;
    // zlib wants the allocator and input fields set before inflateInit; zeroed ones select its
    // default allocator and no input.
    mInflate = z_stream{};
    if (inflateInit(&mInflate) != Z_OK)
        return false;
    mInflateOpen = true;
    mOffset = offset;
    mCompressedSize = compressedSize;
    mSize = size;
    mPosition = 0;
    mPlaced = false;
    mEnded = false;
    mFault.clear();
    return true;
}

// Must come before the source is moved or read again and before the read-ahead block is used, as
// the read may still be filling it.
void rArchive::DecompressStream::waitPending() {
    if (mPending) {
        mpSource->waitAsync();
        mPending = false;
    }
}

// A source that cannot be put there (an archive nested in another one's member) is not read
// from the wrong place.
bool rArchive::DecompressStream::seekSource(u32 position) {
    if (mpSource->tell() == position)
        return true;
    mpSource->seek(static_cast<s32>(position), DvStream::kSeekBegin);
    return mpSource->tell() == position;
}

// Starts filling block mAhead from the given file position. A count of zero marks that there is
// nothing there, at the end of the file or after a failed seek. The last block is shorter: were
// kBlockSize 0x8000, a 0x9000-byte file would give 0x1000 bytes at 0x8000.
void rArchive::DecompressStream::readAhead(u32 start) {
    mNextRead = start;
    if (start >= mFileSize) {
        mCount[mAhead] = 0;
        return;
    }
    if (!seekSource(start)) {
        mCount[mAhead] = 0;
        return;
    }
    mCount[mAhead] = mpSource->readAsync(mpBuffer[mAhead], std::min(kBlockSize, mFileSize - start));
    mPending = true;
}

// Makes the read-ahead block the current one and starts the next read into the block just given
// up. Inflate must be done with the old block by then, because its bytes are overwritten.
bool rArchive::DecompressStream::takeReadAhead() {
    waitPending();
    if (mCount[mAhead] == 0)
        return false;
    // mNextRead has to be copied before readAhead, which replaces it with the following block's
    // position.
    mCurrentStart = mNextRead;
    mAhead ^= 1u;
    readAhead(mCurrentStart + kBlockSize);
    return true;
}

// Points inflate at the current block from a file position up to the end of the block or of the
// member, whichever comes first, so it never sees the next member's bytes. For a block at 0x8000
// and a member at 0x8100 of 0x200 bytes, input starts 0x100 into the block and ends at 0x8300.
void rArchive::DecompressStream::feedFrom(u32 from) {
    const u32 current = mAhead ^ 1u;
    const u64 blockEnd = static_cast<u64>(mCurrentStart) + mCount[current];
    const u64 memberEnd = static_cast<u64>(mOffset) + mCompressedSize;
    const u64 end = std::min(blockEnd, memberEnd);
    mInputEnd = end;
    if (from >= end) {
        mInflate.next_in = nullptr;
        mInflate.avail_in = 0;
        // With nothing to feed, the end is set to the position itself, so the callers' comparison
        // with the member's end still holds.
        mInputEnd = from;
        return;
    }
    mInflate.next_in = mpBuffer[current] + (from - mCurrentStart);
    mInflate.avail_in = static_cast<uInt>(end - from);
}

// Finds the block holding the member's first byte, preferring the current block, then the
// read-ahead one, and otherwise reading it afresh.
bool rArchive::DecompressStream::placeInput() {
    // Rounds down to a block start, which needs kBlockSize to be a power of two. Were it 0x1000,
    // offset 0x1234 would give block 0x1000.
    const u32 block = mOffset & ~(kBlockSize - 1);
    const u32 current = mAhead ^ 1u;
    if (mCount[current] != 0 && block == mCurrentStart) {
        // A member that begins in the block already here: nothing is read.
    } else if (mCount[mAhead] != 0 && block == mNextRead) {
        if (!takeReadAhead())
            return false;
    } else {
        waitPending();
        // Both blocks are forgotten before the seek, so a failure below cannot leave old bytes
        // passing for current ones.
        mCount[0] = mCount[1] = 0;
        if (!seekSource(block))
            return false;
        const u32 got =
            mpSource->read(mpBuffer[mAhead], std::min(kBlockSize, mFileSize - std::min(block, mFileSize)));
        if (got == 0)
            return false;
        mCount[mAhead] = got;
        mCurrentStart = block;
        mAhead ^= 1u;
        readAhead(block + kBlockSize);
    }
    feedFrom(mOffset);
    mPlaced = true;
    return true;
}

// Moves on to the next block when a member spans several. It refuses when the member has no more
// bytes, when the current block is short and so the file's last, or when the read-ahead does not
// follow on directly.
bool rArchive::DecompressStream::refillInput() {
    // The input ran out at mInputEnd: the end of the current block, unless the member is over.
    const u32 current = mAhead ^ 1u;
    if (mInputEnd >= static_cast<u64>(mOffset) + mCompressedSize || mCount[current] < kBlockSize ||
        mInputEnd != static_cast<u64>(mCurrentStart) + kBlockSize || mNextRead != mInputEnd)
        return false;
    if (!takeReadAhead())
        return false;
    feedFrom(mCurrentStart);
    return mInflate.avail_in != 0;
}

// Inflates up to size bytes, held to what the entry says is left. Reading at the member's end
// returns 0 without a fault. On a failure inside the loop it returns 0 and leaves mPosition alone,
// although part of the buffer may have been written.
u32 rArchive::DecompressStream::read(void* buffer, u32 size) {
    if (!buffer || size == 0 || mPosition >= mSize || !mInflateOpen)
        return 0;
    // The compressed stream is over but the entry promised more bytes, so asking for them is a
    // fault.
    if (mEnded) {
        mFault.set(ArchiveMemberFault::kShort);
        return 0;
    }
    size = std::min(size, mSize - mPosition);
    if (!mPlaced && !placeInput()) {
        mFault.set(ArchiveMemberFault::kUnreadable);
        return 0;
    }
    const u64 memberEnd = static_cast<u64>(mOffset) + mCompressedSize;
    mInflate.next_out = static_cast<Bytef*>(buffer);
    mInflate.avail_out = size;
    for (;;) {
        // Input is refilled only while the member has bytes left. A member of 0 compressed bytes
        // goes straight to inflate, which can do nothing, and is then reported as cut.
        if (mInflate.avail_in == 0 && mInputEnd < memberEnd && !refillInput()) {
            mFault.set(ArchiveMemberFault::kUnreadable);
            return 0;
        }
        const int result = inflate(&mInflate, Z_NO_FLUSH);
        if (result == Z_STREAM_END) {
            mEnded = true;
            break;
        }
        // Z_BUF_ERROR only says that inflate could make no progress, so the tests below decide
        // whether it is a fault.
        if (result != Z_OK && result != Z_BUF_ERROR) {
            mFault.setBadData(mInflate.msg);
            return 0;
        }
        // Full output is tested before missing input: a request filled by the member's last bytes
        // is a success.
        if (mInflate.avail_out == 0)
            break;
        // Out of compressed bytes, or stuck: the member is cut short or damaged.
        if (mInflate.avail_in == 0 && mInputEnd >= memberEnd) {
            mFault.set(ArchiveMemberFault::kCut);
            return 0;
        }
        if (result == Z_BUF_ERROR && mInflate.avail_in != 0) {
            mFault.setBadData(mInflate.msg);
            return 0;
        }
    }
    // A stream that ends early gives only the bytes it really has.
    const u32 produced = size - mInflate.avail_out;
    mPosition += produced;
    if (mEnded && mPosition < mSize)
        mFault.set(ArchiveMemberFault::kShort);
    return produced;
}

// Call it once all the member's bytes have been read. read stops as soon as its buffer is full,
// which can leave the end of the zlib stream and its checksum unread; this runs inflate on to that
// end, where zlib compares the checksum.
bool rArchive::DecompressStream::endsCleanly() {
    if (mEnded)
        return mFault.none();
    if (!mInflateOpen)
        return false;
    if (!mPlaced && !placeInput()) {
        mFault.set(ArchiveMemberFault::kUnreadable);
        return false;
    }
    const u64 memberEnd = static_cast<u64>(mOffset) + mCompressedSize;
    // One spare byte tells whether the stream holds more than its entry says. With a size of 100
    // and a stream of 101 bytes, the last byte lands here and the member is reported as too long.
    Bytef extra = 0;
    for (;;) {
        if (mInflate.avail_in == 0 && mInputEnd < memberEnd && !refillInput()) {
            mFault.set(ArchiveMemberFault::kUnreadable);
            return false;
        }
        mInflate.next_out = &extra;
        mInflate.avail_out = 1;
        const int result = inflate(&mInflate, Z_NO_FLUSH);
        if (mInflate.avail_out == 0) {
            mFault.set(ArchiveMemberFault::kLong);
            return false;
        }
        if (result == Z_STREAM_END) {
            mEnded = true;
            return true;
        }
        if (result != Z_OK && result != Z_BUF_ERROR) {
            mFault.setBadData(mInflate.msg);
            return false;
        }
        if (mInflate.avail_in == 0 && mInputEnd >= memberEnd) {
            mFault.set(ArchiveMemberFault::kCut);
            return false;
        }
        if (result == Z_BUF_ERROR) {
            mFault.setBadData(mInflate.msg);
            return false;
        }
    }
}

// ---- rArchive::CompressStream ----

rArchive::CompressStream::CompressStream() {
    if (deflateInit(&mDeflate, kLevel) == Z_OK)
        mDeflateOpen = true;
    mDeflate.next_out = mBuffer;
    mDeflate.avail_out = kPieceSize;
}

rArchive::CompressStream::~CompressStream() {
    if (mDeflateOpen)
        deflateEnd(&mDeflate);
}

// Sends the buffer to the target and empties it even when the write fails, so that deflate has
// room and close can still run to its end. The failure stays recorded in mFailed.
bool rArchive::CompressStream::writePiece(u32 size) {
    const bool ok = mpTarget && mpTarget->write(mBuffer, size) == size;
    mDeflate.next_out = mBuffer;
    mDeflate.avail_out = kPieceSize;
    if (!ok)
        mFailed = true;
    return ok;
}

// Returns size once deflate has taken all the bytes, which does not mean the target has them: up
// to a piece stays in mBuffer, and more inside deflate, until close. mWritten counts the
// uncompressed bytes asked for, including those of a call that fails.
u32 rArchive::CompressStream::write(const void* buffer, u32 size) {
    mWritten += size;
    if (size == 0 || !buffer || !mDeflateOpen || !mpTarget)
        return 0;
    mDeflate.next_in = static_cast<Bytef*>(const_cast<void*>(buffer));
    mDeflate.avail_in = size;
    while (mDeflate.avail_in > 0) {
        if (deflate(&mDeflate, Z_NO_FLUSH) != Z_OK) {
            mFailed = true;
            return 0;
        }
        // A full buffer is emptied at once, because deflate called without output room returns an
        // error instead of Z_OK.
        if (mDeflate.avail_out == 0 && !writePiece(kPieceSize))
            return 0;
    }
    return size;
}

// Finishes the zlib stream and sends what is left; without it the data cannot be decoded to its
// end. A second call does nothing.
void rArchive::CompressStream::close() {
    if (!mDeflateOpen)
        return;
    mDeflate.next_in = nullptr;
    mDeflate.avail_in = 0;
    for (;;) {
        // Z_OK here means that deflate needs more output room, so it is called again after the
        // piece is sent. An output of two and a half pieces sends two in this loop and the half
        // after it.
        const int result = deflate(&mDeflate, Z_FINISH);
        if (mDeflate.avail_out == 0)
            writePiece(kPieceSize);
        if (result == Z_STREAM_END)
            break;
        if (result != Z_OK) {
            mFailed = true;
            break;
        }
    }
    // When the output ended exactly on a piece, writePiece has already emptied the buffer, so the
    // rest is 0 and no empty piece is written.
    if (const u32 rest = kPieceSize - mDeflate.avail_out)
        writePiece(rest);
    deflateEnd(&mDeflate);
    mDeflateOpen = false;
    if (mpTarget)
        mpTarget->flush();
}
