/*
 * Holds the encoded bytes of one sound, or the path of a file to read them from, and serves them
 * to readers that may each bring their own position. load sorts the incoming stream into one of
 * three cases (own file, borrowed buffer, owned copy), then hands over to the virtual parseHeader
 * for the format fields. Reads only deliver between beginRead and endRead; the open count these
 * keep also blocks reloading and decides when the file is closed. Markers follow their own path:
 * makeMarkerTable, filling the entries, then buildMarkerIndex, after which lookup by id works.
 */
#include "engine/sound/source/sound_source.h"

#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_file.h"
#include "engine/core/stream/dv_file_stream.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "port/sys/file.h"
#include "port/sys/log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

DV_DEFINE_ABSTRACT_CLASS(rSoundSource)
DV_DEFINE_CLASS(rSoundSourcePC)

rSoundSource::rSoundSource() {
    mAttr = ResourceAttr::Native;
}

rSoundSource::~rSoundSource() {
    // An owner that still reads would be left with freed memory; the owners end their reads first.
    if (mOpenCount != 0)
        return;
    dropContents();
    dropMarkers();
}

void rSoundSource::registerProperties(DvPropertyList* list) {
    cResource::registerProperties(list);
    using PT = PropertyType;
    constexpr u32 kReadOnly = 0x10000;
    list->append(DvProperty(this, "Channels", PT::U32, kReadOnly, &mChannels));
    list->append(DvProperty(this, "SampleRate", PT::U32, kReadOnly, &mSampleRate));
    list->append(DvProperty(this, "BitPerSample", PT::U32, kReadOnly, &mBitPerSample));
    list->append(DvProperty(this, "BitRate", PT::U32, kReadOnly, &mBitRate));
    list->append(DvProperty(this, "Duration", PT::F32, kReadOnly, &mDuration));
    list->append(DvProperty(this, "Samples", PT::U32, kReadOnly, &mSamples));
    list->append(DvProperty(this, "Format", PT::U32, kReadOnly, &mFormat));
    list->append(DvProperty(this, "MarkerNum", PT::U32, kReadOnly, &mMarkerNum));
}

// Zero bytes give null just as a failed allocation does, so a caller that accepts an empty block
// has to handle it first, as makeMarkerTable does for a count of 0.
void* rSoundSource::allocateBlock(u32 bytes) {
    DvAllocator* allocator = getClassAllocator(getDTI());
    return allocator && bytes ? allocator->allocate(bytes, 16) : nullptr;
}

void rSoundSource::freeBlock(void* block) {
    if (block)
        getClassAllocator(getDTI())->free(block);
}

void rSoundSource::dropContents() {
    // A memory stream's buffer belongs to someone else and is merely forgotten here.
    if (mOwnsData)
        freeBlock(mpData);
    mpData = nullptr;
    mDataLength = 0;
    mOwnsData = false;
    dropFile();
    mFilePath[0] = '\0';
    mFilePosition = 0;
}

void rSoundSource::dropFile() {
    // The stream goes before the file because beginReadHeld attaches it to that file. Both
    // pointers are nulled, since a null stream tells the other methods that there is no file to
    // read.
    delete mpFileStream;
    mpFileStream = nullptr;
    delete mpFile;
    mpFile = nullptr;
}

void rSoundSource::dropMarkers() {
    freeBlock(mpMarkers);
    mpMarkers = nullptr;
    mMarkerNum = 0;
    freeBlock(mpMarkerIndex);
    mpMarkerIndex = nullptr;
    mMarkerIndexLength = 0;
}

void reportSoundSourceFault(const char* path, const char* format, ...) {
    static std::mutex lock;
    static std::set<std::string> reported;
    // A source of no path was made by hand, not asked for by name: each of its faults is said.
    if (path != nullptr && *path != '\0') {
        const std::lock_guard<std::mutex> guard(lock);
        // The set is keyed by path alone, not by message: after one fault of a path, a later and
        // different one is silent too. The insertion both tests and records the path, so two
        // threads cannot both find it new.
        if (!reported.insert(path).second)
            return;
    }
    // The lock is already released here, as the text is local to the call. vsnprintf cuts a
    // message after 511 characters.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    PORT_LOG_WARNING("sound", "%s", text);
}

bool rSoundSource::load(DvStream* stream) {
    if (!stream)
        return false;
    port::ScopedLock guard(mLock);
    // Dropping the data under an open reader would leave it reading freed memory.
    if (mOpenCount != 0) {
        reportSoundSourceFault(getPath(), "%s: not reloaded while %d readers are open", getPath(),
                               mOpenCount);
        return false;
    }
    // Both go before the new stream is examined, so a load that fails further down leaves no bytes
    // or markers of the previous sound.
    dropContents();
    dropMarkers();
    mReadPosition = 0;
    mDataSize = stream->getSize();
    if (stream->isKindOf(&DvFileStream::sDTI)) {
        // Streamed: the source opens the file again for each reader.
        DvFile* file = static_cast<DvFileStream*>(stream)->file();
        if (!file || !file->path()[0]) {
            reportSoundSourceFault(getPath(), "%s: a file stream without a file; not loaded", getPath());
            return false;
        }
        std::snprintf(mFilePath, sizeof mFilePath, "%s", file->path());
        mpFile = new DvFile();
        mpFileStream = new DvFileStream();
        if (!mpFile || !mpFileStream) {
            dropContents();
            return false;
        }
    } else if (!stream->isKindOf(&DvMemoryStream::sDTI)) {
        mpData = static_cast<u8*>(allocateBlock(mDataSize));
        if (!mpData) {
            reportSoundSourceFault(getPath(), "%s: no memory for its %u bytes; not loaded", getPath(),
                                   mDataSize);
            return false;
        }
        // Set before the read, so that dropContents frees the block when the stream falls short.
        mOwnsData = true;
        mDataLength = mDataSize;
        if (stream->read(mpData, mDataSize) != mDataSize) {
            dropContents();
            reportSoundSourceFault(getPath(), "%s: the stream ended before its %u bytes; not loaded",
                                   getPath(), mDataSize);
            return false;
        }
    } else {
        // The buffer is borrowed: mOwnsData stays false, and the buffer has to outlive its use by
        // this source.
        mpData = static_cast<DvMemoryStream*>(stream)->getBuffer();
        mDataLength = mpData ? mDataSize : 0;
    }
    return parseHeader();
}

bool rSoundSource::beginRead() {
    port::ScopedLock guard(mLock);
    return beginReadHeld();
}

bool rSoundSource::endRead() {
    port::ScopedLock guard(mLock);
    return endReadHeld();
}

bool rSoundSource::beginReadHeld() {
    if (!mpData && !mpFileStream)
        return false;
    // The count goes up whichever half of the test decides. Only the first reader of a streamed
    // source continues to the file open below.
    if (mOpenCount++ != 0 || mpData)
        return true;
    // The engine's file open cannot fail softly: look first, so a missing file only fails the read.
    port::FileOpenOptions options;
    if (!port::openFile(mFilePath, options)) {
        // Takes back the increment above; the count can only be 1 here.
        mOpenCount = 0;
        reportSoundSourceFault(getPath(), "%s: cannot open %s", getPath(), mFilePath);
        return false;
    }
    mpFile->open(mFilePath, DvFile::kModeRead);
    mpFileStream->attach(mpFile);
    mFilePosition = 0;
    return true;
}

bool rSoundSource::endReadHeld() {
    if (mOpenCount <= 0)
        return false;
    // After loadToMemory the stream is null though readers may still be open; closing them then
    // only counts down.
    if (--mOpenCount == 0 && mpFileStream)
        mpFileStream->close();
    return true;
}

u32 rSoundSource::read(void* buffer, u32 size, u32* position) {
    if (mOpenCount <= 0 || !buffer)
        return 0;
    u32& at = position ? *position : mReadPosition;
    u32 got = 0;
    if (mpData) {
        // A position at or past the end copies nothing and stays put. With 100 bytes held, a
        // request for 64 at position 80 yields 20 and moves the position to 100.
        if (at < mDataLength) {
            got = std::min(size, mDataLength - at);
            std::memcpy(buffer, mpData + at, got);
        }
        at += got;
        return got;
    }
    if (!mpFileStream || !mpFileStream->isReadable())
        return 0;
    // Readers share one file but may keep separate positions, so mFilePosition remembers where the
    // file stands. Sequential reads skip the seek; a reader whose position differs seeks first.
    // The clamp keeps the offset within what s32 can hold.
    if (at != mFilePosition)
        mpFileStream->seek(static_cast<s32>(std::min<u32>(at, 0x7FFFFFFF)), DvStream::kSeekBegin);
    got = mpFileStream->read(buffer, size);
    at += got;
    mFilePosition = at;
    return got;
}

bool rSoundSource::loadToMemory() {
    port::ScopedLock guard(mLock);
    if (mpData)
        return true;
    if (!mpFileStream || mDataSize == 0)
        return false;
    u8* buffer = static_cast<u8*>(allocateBlock(mDataSize));
    if (!buffer)
        return false;
    u32 got = 0;
    // The held variants are used because this method already has the lock. The local position
    // leaves mReadPosition alone, and read seeks back to 0 if another reader had moved the file.
    if (beginReadHeld()) {
        u32 position = 0;
        got = read(buffer, mDataSize, &position);
        endReadHeld();
    }
    // A short read leaves the source streamed as before; the file is given up only once the whole
    // content has arrived.
    if (got != mDataSize) {
        freeBlock(buffer);
        return false;
    }
    // Readers still open go on reading the same bytes from memory.
    dropFile();
    mpData = buffer;
    mDataLength = mDataSize;
    mOwnsData = true;
    return true;
}

void rSoundSource::resetPosition(u32* position) {
    (position ? *position : mReadPosition) = 0;
}

u32 rSoundSource::storeOffset(u32 offset, u32* position) {
    // The stored and the returned value can differ: with mDataSize 1000, an offset of 1200 stores
    // 999 and returns 1200.
    if (mOpenCount > 0)
        (position ? *position : mReadPosition) = mDataSize ? std::min(offset, mDataSize - 1) : 0;
    return offset;
}

u32 rSoundSource::seekToData(u32* position) {
    return storeOffset(getDataOffset(), position);
}

u32 rSoundSource::seekToLoop(u32* position) {
    if (!hasLoop())
        return static_cast<u32>(mLoopStart);
    return storeOffset(getLoopOffset(), position);
}

constinit port::CriticalSection soundSourceLock;

bool rSoundSource::getDataInfo(void** data, u32* samples) {
    // An offset equal to the data length gives a pointer just past the end, with no bytes to read.
    // The result is true even while streamed, so callers have to test the pointer.
    const u32 offset = getDataOffset();
    *data = mpData && offset <= mDataLength ? mpData + offset : nullptr;
    *samples = mSamples;
    return true;
}

u32 rSoundSource::getSamples(u32) {
    return mSamples;
}

u32 rSoundSource::getByteSize(u32 samples) {
    // The product is taken in 64 bits because bits times samples can exceed 32. For 16 bits, 2
    // channels and 1000 samples it is 32000 bits, so 4000 bytes.
    return static_cast<u32>(u64{mBitPerSample} * mChannels * samples / 8);
}

bool rSoundSource::getFormatBlock(const u8** block, u32* bytes) {
    *block = nullptr;
    *bytes = 0;
    return false;
}

bool rSoundSource::isQualityLevel(s32) {
    return true;
}

bool rSoundSource::parseHeader() {
    return false;
}

bool rSoundSource::decodeBlock(DecodeRequest*) {
    return false;
}

rSoundSource::FormatInfo rSoundSource::getFormatInfo() const {
    // The values are matched to FormatInfo by position. Several neighbours share a type, so a
    // swapped pair would still compile.
    return {mChannels, mBitPerSample, mBitRate, mSampleRate, mDuration,
            mFormat,   mDataSize,     mSamples, mLoopStart,  mLoopEnd};
}

// ---- markers

bool rSoundSource::makeMarkerTable(u32 count) {
    // This drops the id index as well, so buildMarkerIndex has to run again once the new entries
    // are filled.
    dropMarkers();
    if (count == 0)
        return true;
    mpMarkers = static_cast<Marker*>(allocateBlock(count * static_cast<u32>(sizeof(Marker))));
    if (!mpMarkers)
        return false;
    std::fill(mpMarkers, mpMarkers + count, Marker{0, 0});
    mMarkerNum = count;
    return true;
}

bool rSoundSource::buildMarkerIndex() {
    freeBlock(mpMarkerIndex);
    mpMarkerIndex = nullptr;
    mMarkerIndexLength = 0;
    u32 length = 0;
    // The index reaches up to the highest id below the limit: ids 3 and 7 need 8 entries, of which
    // 6 stay kNoMarker.
    for (u32 i = 0; mpMarkers && i < mMarkerNum; ++i) {
        if (mpMarkers[i].id < kMarkerIdLimit)
            length = std::max<u32>(length, mpMarkers[i].id + 1u);
    }
    if (length == 0)
        return true;
    mpMarkerIndex = static_cast<u16*>(allocateBlock(length * 2));
    if (!mpMarkerIndex)
        return false;
    std::fill(mpMarkerIndex, mpMarkerIndex + length, kNoMarker);
    // When two markers share an id, the later one in the table wins.
    for (u32 i = 0; i < mMarkerNum; ++i) {
        if (mpMarkers[i].id < kMarkerIdLimit)
            mpMarkerIndex[mpMarkers[i].id] = static_cast<u16>(i);
    }
    mMarkerIndexLength = static_cast<u16>(length);
    return true;
}

u16 rSoundSource::markerIndexById(u16 id) const {
    if (!mpMarkerIndex || id >= mMarkerIndexLength)
        return kNoMarker;
    return mpMarkerIndex[id];
}

u16 rSoundSource::nextMarkerIndex(u32 position) const {
    // Capping the count keeps a real index from ever equalling kNoMarker.
    const u32 count = std::min<u32>(mMarkerNum, kNoMarker);
    if (!mpMarkers || count == 0)
        return kNoMarker;
    const bool loops = hasLoop();
    const u32 end = loops ? static_cast<u32>(mLoopEnd) : mSamples;
    // Markers at or past the end are never reached by the play, so if the first one lies there,
    // none can follow.
    if (position >= end || mpMarkers[0].position >= end)
        return kNoMarker;
    if (position <= mpMarkers[0].position)
        return 0;
    // Past the last marker the play goes on at the loop start. A marker exactly at the position is
    // still ahead: sending that one to the wrap as well would ask again for the loop start forever
    // when the last marker sits there.
    auto wrap = [&](u32 i) -> u16 {
        if (!loops)
            return kNoMarker;
        return mpMarkers[i].position >= static_cast<u32>(mLoopStart)
                   ? nextMarkerIndex(static_cast<u32>(mLoopStart))
                   : kNoMarker;
    };
    if (position > mpMarkers[count - 1].position)
        return wrap(count - 1);
    // The binary search requires the table to be sorted by ascending position. The checks above
    // guarantee that it finds an entry and that this is not entry 0, so i - 1 below is valid.
    const Marker* first = std::lower_bound(mpMarkers, mpMarkers + count, position,
                                           [](const Marker& m, u32 at) { return m.position < at; });
    const u32 i = static_cast<u32>(first - mpMarkers);
    if (first->position < end)
        return static_cast<u16>(i);
    // The marker found lies beyond the loop end, so the one before it decides about wrapping. With
    // markers at 100, 500 and 900 and a loop from 400 to 800, position 600 finds 900, sees that
    // 500 is inside the loop, and restarts at 400, giving index 1. The restart cannot wrap again,
    // because that inner marker lies at or after the loop start.
    return wrap(i - 1);
}

u32 rSoundSource::markerPosition(u16 index) const {
    if (!mpMarkers || index >= mMarkerNum)
        return 0;
    const u32 position = mpMarkers[index].position;
    if (hasLoop() && position >= static_cast<u32>(mLoopEnd))
        return 0;
    return position;
}
