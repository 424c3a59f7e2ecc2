/*
 * Loads, checks, saves and builds a table of streamed-sound requests, kept as one image whose
 * records and names are read in place. load and build both end in resolveImage, which checks
 * counts, offsets and links before it sets up one Stream per entry; build gets there by saving the
 * caller's tables into memory first. Resident sources are made during load and brought into memory
 * by postLoad, so postLoad has to follow load. Streamed sources wait for the first getSource call.
 * The streams' names point into the image, so both are dropped together.
 */
#include "engine/sound/tables/sound_stream_request.h"

#include "engine/app/resource/resource_manager.h"
#include "engine/core/memory/allocator.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/core/stream/dv_stream.h"
#include "engine/core/stream/stream_writer.h"
#include "engine/sound/source/sound_source.h"
#include "engine/sound/tables/sound_bank.h"
#include "port/sys/log.h"

#include <cstring>
#include <new>

DV_DEFINE_CLASS(rSoundStreamRequest)

namespace {

constexpr u32 kStreamWriterBuffer = 4096;
constexpr u32 kStreamLabels = 4096;

// The resource manager's flags for the source of a stream that `record` plays.
u32 streamCreateFlags(const rSoundStreamRequest::RequestInfo& record) {
    // A resident stream ignores streamMode and gets LoadNow alone. For a streamed one, any mode
    // other than 2 or 3 falls back to 1, and MarkAttr800 is added in all three cases.
    u32 flags = ResourceLoadFlag::LoadNow;
    if (record.type == rSoundStreamRequest::kTypeStreamed) {
        flags = record.streamMode == 2 ? 5u : record.streamMode == 3 ? 9u : 1u;
        flags |= ResourceLoadFlag::MarkAttr800;
    }
    return flags;
}

} // namespace

// ---- Stream

rSoundStreamRequest::Stream::~Stream() {
    releaseSource();
}

rSoundSource* rSoundStreamRequest::Stream::getSource() {
    // The lock is held across the create call, so two threads that ask at once share one source
    // instead of making two. A failed attempt leaves mpSource null, and the next call tries again.
    port::ScopedLock hold(mLock);
    if (mpSource || !mpName || mpName[0] == '\0' || !sResource::mpInstance)
        return mpSource;
    DvDTI* dti = DvDTI::findById(mClassId);
    if (!isSoundSourceClass(dti)) {
        PORT_LOG_WARNING("sound", "stream %s names class %08X, which is no sound source", mpName, mClassId);
        return nullptr;
    }
    mpSource = static_cast<rSoundSource*>(sResource::mpInstance->create(dti, mpName, mCreateFlags));
    return mpSource;
}

void rSoundStreamRequest::Stream::refresh(const StreamEntry* entry) {
    // The entry path takes no lock, because it does not touch mpSource. Neither path changes the
    // name, class id, type, flags or index; the caller sets those.
    if (entry) {
        mSamples = entry->samples;
        mChannels = entry->channels;
        mSampleRate = entry->sampleRate;
        mDataSize = entry->dataSize;
        mLoopStart = entry->loopStart;
        mLoopEnd = entry->loopEnd;
        mFormat = entry->format;
        return;
    }
    port::ScopedLock hold(mLock);
    if (!mpSource)
        return;
    mSamples = mpSource->mSamples;
    mChannels = mpSource->mChannels;
    mSampleRate = mpSource->mSampleRate;
    mDataSize = mpSource->mDataSize;
    mLoopStart = mpSource->mLoopStart;
    mLoopEnd = mpSource->mLoopEnd;
    mFormat = mpSource->mFormat;
}

void rSoundStreamRequest::Stream::releaseSource() {
    port::ScopedLock hold(mLock);
    if (mpSource)
        cResource::release(mpSource);
    // Clearing the pointer makes a second release do nothing, and lets a later getSource make the
    // source anew.
    mpSource = nullptr;
}

// ---- rSoundStreamRequest

rSoundStreamRequest::rSoundStreamRequest() {
    mAttr = 18;
}

rSoundStreamRequest::~rSoundStreamRequest() {
    releaseContents();
}

void* rSoundStreamRequest::allocate(u32 bytes) {
    DvAllocator* allocator = getClassAllocator(getDTI());
    return allocator && bytes ? allocator->allocate(bytes, 16) : nullptr;
}

void rSoundStreamRequest::release(void* block) {
    if (block)
        getClassAllocator(getDTI())->free(block);
}

// Expects the previous contents to be released already, since it overwrites mpStreams without
// freeing it. The block is raw memory, so each Stream is constructed in place and releaseContents
// has to call the destructors by hand.
bool rSoundStreamRequest::makeStreams(u32 count) {
    if (count) {
        mpStreams = static_cast<Stream*>(allocate(count * static_cast<u32>(sizeof(Stream))));
        if (!mpStreams)
            return false;
        for (u32 i = 0; i < count; ++i)
            new (&mpStreams[i]) Stream;
    }
    // Set only after every stream is constructed: if the allocation fails the count stays 0, and
    // releaseContents destroys nothing that was never made.
    mStreamNum = count;
    mStreamsMade = true;
    return true;
}

// Stream destructors run first, as they release the sources and their names lie in the image.
// mpRecords is only cleared, never freed, because it points into the image or, during build, at
// the caller's array. Calling this on an empty table does nothing harmful, as release skips null.
void rSoundStreamRequest::releaseContents() {
    for (u32 i = 0; i < mStreamNum; ++i)
        mpStreams[i].~Stream();
    release(mpStreams);
    release(mpImage);
    mpStreams = nullptr;
    mpImage = nullptr;
    mpRecords = nullptr;
    mStreamNum = mRequestNum = 0;
    mStreamsMade = false;
    mTables.clear();
    mNumberIndex.clear();
}

bool rSoundStreamRequest::load(DvStream* stream) {
    releaseContents();
    if (!stream)
        return false;
    u32 size = 0;
    mpImage = nSoundTable::readImage(stream, getDTI(), getPath(), &size);
    if (!mpImage)
        return false;
    // resolveImage may stop halfway, with some streams and sources already made; releasing here is
    // what leaves the resource empty after a refusal.
    if (!resolveImage(size, true)) {
        releaseContents();
        return false;
    }
    return true;
}

bool rSoundStreamRequest::resolveImage(u32 size, bool createSources) {
    using nSoundTable::fitsImage;
    using nSoundTable::word;
    u8* image = mpImage;
    if (size < kHeaderBytes || word(image) != kMagic || word(image + 4) != kVersion) {
        PORT_LOG_WARNING("sound", "%s: not a version 1 stream request table", getPath());
        return false;
    }
    const u32 streamNum = word(image + 8);
    const u32 requestNum = word(image + 12);
    const u32 streamTable = word(image + 32);
    const u32 recordTable = word(image + 36);
    // Both tables are read through casts into the image, hence the 4-byte alignment. A table with
    // count 0 is never read, so its offset is not checked.
    if ((streamNum &&
         (streamTable % 4 != 0 || !fitsImage(streamTable, streamNum, sizeof(StreamEntry), size))) ||
        (requestNum &&
         (recordTable % 4 != 0 || !fitsImage(recordTable, requestNum, sizeof(RequestInfo), size)))) {
        PORT_LOG_WARNING("sound", "%s: %u streams at %u and %u records at %u do not fit its %u bytes",
                         getPath(), streamNum, streamTable, requestNum, recordTable, size);
        return false;
    }
    // The four speaker tables have their counts at bytes 16 to 31 and their offsets at bytes 40 to
    // 55, which ends the header at 56 bytes.
    u32 counts[SpeakerTables::kTables], offsets[SpeakerTables::kTables];
    for (u32 t = 0; t < SpeakerTables::kTables; ++t) {
        counts[t] = word(image + 16 + 4 * t);
        offsets[t] = word(image + 40 + 4 * t);
    }
    if (!mTables.resolve(image, size, counts, offsets, getPath()))
        return false;

    const auto* entries = reinterpret_cast<const StreamEntry*>(image + streamTable);
    auto* records = requestNum ? reinterpret_cast<RequestInfo*>(image + recordTable) : nullptr;
    // Links are checked once here because getStream later tests only for a negative index before
    // it indexes mpStreams.
    for (u32 i = 0; i < requestNum; ++i) {
        if (!nSoundTable::runFits(records[i].stream, 1, streamNum) ||
            !nSoundTable::runFits(records[i].speakerSet, 1, counts[SpeakerTables::kSets])) {
            PORT_LOG_WARNING("sound", "%s: record %u links past its tables", getPath(), i);
            return false;
        }
    }
    if (!makeStreams(streamNum)) {
        PORT_LOG_WARNING("sound", "%s: no memory for its %u streams", getPath(), streamNum);
        return false;
    }
    for (u32 i = 0; i < streamNum; ++i) {
        const StreamEntry& entry = entries[i];
        const RequestInfo* player = nullptr;
        // The first record that names the stream decides its type and creation flags. If records 4
        // and 7 both play stream 2, the type and mode of record 7 have no effect on it.
        for (u32 r = 0; r < requestNum && !player; ++r) {
            if (records[r].stream == static_cast<s32>(i))
                player = &records[r];
        }
        if (!player) {
            PORT_LOG_WARNING("sound", "%s: no record plays stream %u", getPath(), i);
            return false;
        }
        const u32 at = entry.nameOffset;
        // An offset at or past the end gives 0 room rather than a wrapped subtraction. With size
        // 1000 and offset 990 the terminator must lie in the last 10 bytes; with more room it must
        // lie in the first kNameLimit bytes, so a name has at most 258 characters.
        const u32 room = at < size ? size - at : 0;
        const void* end = room ? std::memchr(image + at, 0, room < kNameLimit ? room : kNameLimit) : nullptr;
        if (!end) {
            PORT_LOG_WARNING("sound", "%s: the name of stream %u (at %u) is not a path inside the image",
                             getPath(), i, at);
            return false;
        }
        Stream& s = mpStreams[i];
        s.mIndex = static_cast<s32>(i);
        s.mType = player->type;
        s.mCreateFlags = streamCreateFlags(*player);
        s.mpName = reinterpret_cast<const char*>(image + at);
        s.refresh(&entry);
        s.mClassId = entry.classId;
        // getSource uses the name, flags and class id, so they are all set above. An empty name
        // passes the terminator check but fails here for a resident stream, because getSource
        // makes nothing without a name.
        if (createSources && s.mType == kTypeResident && !s.getSource()) {
            PORT_LOG_WARNING("sound", "%s: the source of resident stream %u (%s) cannot be made", getPath(),
                             i, s.mpName);
            return false;
        }
    }
    for (u32 i = 0; i < requestNum; ++i) {
        records[i].streamWord = 0;
        records[i].speakerSetWord = 0;
    }
    mpRecords = records;
    mRequestNum = requestNum;
    const bool indexed = mNumberIndex.build(records, requestNum, [](const void* r, u32 i) {
        return static_cast<const RequestInfo*>(r)[i].number;
    });
    if (!indexed) {
        PORT_LOG_WARNING("sound", "%s: no memory for its number index", getPath());
        return false;
    }
    return true;
}

bool rSoundStreamRequest::postLoad() {
    // A table without streams has nothing to make resident, but it did load.
    if (!mStreamsMade)
        return false;
    for (u32 i = 0; i < mStreamNum; ++i) {
        Stream& s = mpStreams[i];
        // peekSource, unlike getSource, makes nothing, so a table from build, which has no sources
        // yet, passes through unchanged.
        rSoundSource* source = s.peekSource();
        if (s.mType != kTypeResident || !source)
            continue;
        if (source->isLoaded())
            source->loadToMemory();
        else
            s.releaseSource();
    }
    return true;
}

const rSoundStreamRequest::RequestInfo* rSoundStreamRequest::findRequest(u32 number) const {
    const u16 at = mNumberIndex.find(number);
    return at != SoundNumberIndex::kNone && at < mRequestNum ? &mpRecords[at] : nullptr;
}

bool rSoundStreamRequest::save(DvStream* stream) {
    if (!stream)
        return false;
    StreamWriter writer(stream, kStreamWriterBuffer, kStreamLabels);
    writer.writeU32(kMagic);
    writer.writeU32(kVersion);
    writer.writeU32(mStreamNum);
    writer.writeU32(mRequestNum);
    for (u32 t = 0; t < SpeakerTables::kTables; ++t)
        writer.writeU32(mTables.mCount[t]);
    // The stream entries directly follow the header, so their offset is known now. The other
    // offsets depend on what is written later and go through labels, each keyed by the address of
    // a member.
    writer.writeU32(kHeaderBytes);
    writer.writeLabelOffset(&mpRecords);
    for (u32 t = 0; t < SpeakerTables::kTables; ++t) {
        if (mTables.has(t))
            writer.writeLabelOffset(&mTables.mCount[t]);
        else
            writer.writeU32(kNoTable);
    }
    for (u32 i = 0; i < mStreamNum; ++i) {
        const Stream& s = mpStreams[i];
        writer.writeLabelOffset(&s.mpName);
        // The order must match StreamEntry after nameOffset, because resolveImage reads these
        // words back through that struct.
        const u32 fields[] = {s.mDataSize,
                              s.mSamples,
                              s.mChannels,
                              s.mSampleRate,
                              static_cast<u32>(s.mLoopStart),
                              static_cast<u32>(s.mLoopEnd),
                              s.mClassId,
                              s.mFormat};
        for (u32 field : fields)
            writer.writeU32(field);
    }
    writer.defineLabel(&mpRecords);
    for (u32 i = 0; i < mRequestNum; ++i) {
        // Works on a copy, since during build mpRecords is the caller's own const array.
        RequestInfo record = mpRecords[i];
        record.streamWord = 0;
        record.speakerSetWord = 0;
        writer.write(&record, sizeof record);
    }
    writer.align(16);
    mTables.write(writer);
    for (u32 i = 0; i < mStreamNum; ++i) {
        writer.defineLabel(&mpStreams[i].mpName);
        writer.writeString(mpStreams[i].mpName ? mpStreams[i].mpName : "");
    }
    writer.flush();
    // Asked after the flush, so that a failure while writing out the last buffered bytes counts
    // too.
    return !writer.hasFailed();
}

// The members borrow the caller's arrays just long enough for save to write them, and are released
// before the real image is taken. Type and creation flags are not set on these temporary streams:
// save does not write them, and resolveImage derives them from the records.
bool rSoundStreamRequest::build(const StreamEntry* streams, const char* const* names, u32 streamCount,
                                const RequestInfo* records, u32 count, const Tables& tables) {
    releaseContents();
    // The caller's tables are written out as a file image, which is then taken like a loaded one.
    if (!makeStreams(streamCount))
        return false;
    for (u32 i = 0; i < streamCount; ++i) {
        // A missing name becomes an empty string, which resolveImage accepts here because no
        // source is made.
        mpStreams[i].mpName = names && names[i] ? names[i] : "";
        mpStreams[i].refresh(&streams[i]);
        mpStreams[i].mClassId = streams[i].classId;
    }
    mpRecords = records;
    mRequestNum = count;
    mTables.mpSets = tables.sets;
    mTables.mpSpeakers = tables.speakers;
    mTables.mpCurves = tables.curves;
    mTables.mpElements = tables.elements;
    const u32 counts[SpeakerTables::kTables] = {tables.setCount, tables.speakerCount, tables.curveCount,
                                                tables.elementCount};
    std::memcpy(mTables.mCount, counts, sizeof counts);
    DvMemoryStream written;
    const bool saved = save(&written);
    mpRecords = nullptr;
    mRequestNum = 0;
    releaseContents();
    if (!saved)
        return false;
    const u32 size = written.tell();
    mpImage = static_cast<u8*>(allocate(size));
    if (!mpImage) {
        releaseContents();
        return false;
    }
    std::memcpy(mpImage, written.getBuffer(), size);
    // Bad links or names in the caller's tables are found here, by the same checks a loaded file
    // goes through.
    if (!resolveImage(size, false)) {
        releaseContents();
        return false;
    }
    return true;
}
