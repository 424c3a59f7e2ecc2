#pragma once

#include "engine/app/resource/resource.h"
#include "engine/core/stream/dv_stream.h"

#include <zlib.h>

// The archive file's layout. All numbers little-endian.
namespace ArchiveFormat {
inline constexpr u8 kMagicMembers[4] = {'A', 'R', 'C', 0};      // member archive
inline constexpr u8 kMagicReferences[4] = {'A', 'R', 'C', 'S'}; // keys of resources already loaded
inline constexpr u16 kVersion = 7;
inline constexpr u32 kHeaderSize = 8; // magic, u16 version, u16 entry count
inline constexpr u32 kEntrySize = 80;
inline constexpr u32 kKeySize = 8; // u32 path CRC, u32 class id
inline constexpr u32 kPathSize = 64;
// Entry fields (byte offsets); the path comes first, NUL-terminated within its 64 bytes.
inline constexpr u32 kEntryClassId = 64;
inline constexpr u32 kEntryCompressedSize = 68;
inline constexpr u32 kEntrySizeWord = 72; // bits 0-28 size, bits 29-31 quality offset
inline constexpr u32 kEntryOffset = 76;
inline constexpr u32 kSizeMask = 0x1FFFFFFF;
inline constexpr u32 kQualityShift = 29;
inline constexpr u32 kDefaultQualityOffset = 2; // the member keeps the archive's quality
// The archive workers' job table: a larger archive decodes on the loading thread.
inline constexpr u32 kParallelMemberLimit = 4096;

inline u16 readU16(const u8* p) {
    return static_cast<u16>(p[0] | (p[1] << 8));
}
inline u32 readU32(const u8* p) {
    return static_cast<u32>(p[0]) | (static_cast<u32>(p[1]) << 8) | (static_cast<u32>(p[2]) << 16) |
           (static_cast<u32>(p[3]) << 24);
}
inline void writeU32(u8* p, u32 v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<u8>(v >> (8 * i));
}
} // namespace ArchiveFormat

// The words for a member whose zlib stream went wrong, shared by both member streams.
namespace ArchiveMemberFault {
inline constexpr const char* kShort = "bad size: its data ends before the size its entry gives";
inline constexpr const char* kLong = "bad size: its data runs past the size its entry gives";
inline constexpr const char* kCut = "bad size: its compressed bytes end inside its zlib stream";
inline constexpr const char* kUnreadable = "its data cannot be read from the file";
inline constexpr u32 kTextSize = 96;
} // namespace ArchiveMemberFault

// The first fault a member's stream met: what follows it is its consequence.
class MemberFault {
public:
    void set(const char* text);
    // "bad compressed data (<zlib's words>)".
    void setBadData(const char* zlibMessage);
    void clear() { mText[0] = '\0'; }
    bool none() const { return mText[0] == '\0'; }
    // Null while nothing went wrong.
    const char* text() const { return none() ? nullptr : mText; }

private:
    char mText[ArchiveMemberFault::kTextSize] = {};
};

// Reads what a member's loader left of its stated size, then checks that its zlib stream ends
// there with a right checksum (a loader that stops at the stated size never reaches the trailer).
template <class MemberStream> bool readMemberToItsEnd(MemberStream& stream) {
    u8 scratch[4096];
    while (stream.tell() < stream.getSize())
        if (stream.read(scratch, sizeof scratch) == 0)
            return false;
    return stream.endsCleanly();
}

// One entry of a member archive's table, decoded.
struct ArchiveEntry {
    char path[ArchiveFormat::kPathSize];
    u32 classId;
    u32 compressedSize;
    u32 size;          // uncompressed
    u32 qualityOffset; // 0-7
    u32 offset;        // of the member's zlib stream from the start of the file
};

// Decodes entry `index` of a table read from a file of `fileSize` bytes. False when its path has
// no NUL within its 64 bytes or its compressed bytes pass the end of the file.
bool decodeArchiveEntry(const u8* table, u32 index, u64 fileSize, ArchiveEntry* entry);
// The 80 bytes of an entry, for writers.
void encodeArchiveEntry(const ArchiveEntry& entry, u8* out);
// The member's quality: the archive's plus the entry's offset less 2, within 0..4.
u32 archiveMemberQuality(u32 archiveQuality, u32 qualityOffset);

// Many resources of any classes in one file, each member its own zlib stream. Loading creates and
// loads every member as an ordinary resource and holds one reference to each; unloading releases
// them. An "ARCS" file instead holds the keys of resources already loaded and takes a reference to
// each of them that is live.
class rArchive : public cResource {
    DV_DECLARE_CLASS(rArchive)
public:
    static constexpr u32 kBlockSize = 0x20000;

    // Reads one member of the archive file through two blocks of the file: the one being inflated
    // and the next one, read ahead in the background. One thread (the loading one).
    class DecompressStream : public DvStream {
        DV_DECLARE_CLASS(DecompressStream)
    public:
        DecompressStream() = default;
        // `source` is the archive file's stream; it must outlive this one.
        DecompressStream(DvStream* source, rArchive* archive);
        // Waits for the source's outstanding read, then frees both blocks.
        ~DecompressStream() override;

        bool isReadable() override { return true; }
        u32 tell() override { return mPosition; }
        // Ends the inflate state and flushes the source.
        void close() override;
        // Uncompressed bytes of the member; 0 when it is over, on an inflate error and when its
        // compressed bytes run out.
        u32 read(void* buffer, u32 size) override;
        u32 getSize() override { return mSize; }

        // Points the stream at a member (offsets in the file, sizes in bytes) with a fresh inflate
        // state. False when the stream has no blocks or inflate cannot start.
        bool beginMember(u32 offset, u32 compressedSize, u32 size);
        // Once the member's bytes are read: true when its zlib stream ends there, its checksum
        // right. Loading asks it of every member it decoded: a member read to its stated size says
        // nothing of the bytes after it.
        bool endsCleanly();
        // What went wrong in the member's compressed data (zlib's own text for bad data, else a
        // short or long member); null while nothing has. Cleared by beginMember.
        const char* fault() const { return mFault.text(); }
        // True once the member's first bytes were asked for.
        bool started() const { return mPlaced; }

    private:
        // Issues the read ahead of the block at `start` into the other buffer (nothing past the end).
        void readAhead(u32 start);
        void waitPending();
        bool seekSource(u32 position);
        // Makes the read-ahead block the current one; false when there is none.
        bool takeReadAhead();
        // Gives the inflate input the current block from `from` on, up to the member's end.
        void feedFrom(u32 from);
        bool placeInput();
        bool refillInput();

        DvStream* mpSource = nullptr;
        rArchive* mpArchive = nullptr;
        u32 mPosition = 0;
        u32 mNextRead = 0;     // start of the block in the read-ahead buffer
        u32 mCurrentStart = 0; // start of the block being inflated
        u32 mCompressedSize = 0;
        u32 mSize = 0;
        u8* mpBuffer[2] = {};
        u32 mCount[2] = {};
        u32 mFileSize = 0;
        u32 mAhead = 0; // the buffer that receives (or holds) the read ahead
        u32 mOffset = 0;
        z_stream mInflate = {};
        bool mInflateOpen = false;
        bool mPlaced = false;  // the input points into the member
        bool mEnded = false;   // the member's stream is over
        bool mPending = false; // the source has a read in flight
        u64 mInputEnd = 0;     // file position just past the bytes handed to inflate
        MemberFault mFault;
    };

    // Write-only: deflates what is written (level 6) into the target stream in 4096-byte pieces.
    // One thread.
    class CompressStream : public DvStream {
        DV_DECLARE_CLASS(CompressStream)
    public:
        static constexpr u32 kPieceSize = 4096;
        static constexpr int kLevel = 6;

        CompressStream();
        ~CompressStream() override;

        bool isWritable() override { return true; }
        // Uncompressed bytes written.
        u32 tell() override { return mWritten; }
        // Finishes the zlib stream into the target, then flushes the target.
        void close() override;
        // `size`, or 0 when deflate or the target refuses.
        u32 write(const void* buffer, u32 size) override;

        // The stream the deflated bytes go to (not owned).
        void attach(DvStream* target) { mpTarget = target; }
        // A piece the target refused, or a deflate error: the target's bytes are not a whole stream.
        bool hasFailed() const { return mFailed; }

    private:
        bool writePiece(u32 size);

        u8 mBuffer[kPieceSize] = {};
        DvStream* mpTarget = nullptr;
        z_stream mDeflate = {};
        u32 mWritten = 0;
        bool mDeflateOpen = false;
        bool mFailed = false;
    };

    rArchive();
    // Unloads first.
    ~rArchive() override;

    void registerProperties(DvPropertyList* list) override;
    const char* getExt() override { return "arc"; }
    // Creates (or finds) every member; false fails the archive (state 0x10, set by the caller).
    bool load(DvStream* stream) override;
    // Releases every member.
    void unload() override;

    u32 getResourceNum() const { return mResourceNum; }
    // Member i, or null (not loaded, or past the count).
    cResource* getResource(u32 index) const;
    // The members' sizes: a nested archive counts 8 bytes a member and 8, others their mSize.
    u32 getTotalSize() const;
    // The sum of every entry's uncompressed size, as read from the table.
    u32 getEntrySizeSum() const { return mTotalSize; }
    // Why the last load failed, naming the member where one is to blame ("member 2 "tex\a": bad
    // compressed data (incorrect data check)"); empty after a load that succeeded or none at all.
    // Written by the loading thread before the failed state is set.
    const char* failure() const { return mFailure; }

    cResource** mpResources = nullptr; // mResourceNum entries, each a member or null
    u32 mResourceNum = 0;
    u32 mTotalSize = 0;
    f32 mElapsedTime = 0.0f;

private:
    void setFailure(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The failure of entry `index` of `table` whose member did not come from `stream`.
    void setMemberFailure(const u8* table, u32 index, DvDTI* dti, const char* fault);

    char mFailure[256] = {};

    bool allocateMembers(u32 count);
    bool loadReferences(DvStream* stream, u32 count);
    bool loadMembers(DvStream* stream, u32 count);
    // `table` holds `count` checked entries.
    bool loadSequential(DvStream* stream, const u8* table, u32 count);
    bool loadParallel(DvStream* stream, const u8* table, u32 count);
};
