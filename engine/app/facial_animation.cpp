/*
 * Loads, saves, edits and samples the key-frame tracks of a face. load checks the header, then
 * builds the tracks with createTracks and allocKeys, the same calls that fill a resource by hand.
 * For sampling, findKeyIndex turns a frame into a key index and evaluate takes that index. The
 * track block and each key array are separate allocations from one allocator, and the header's
 * track count bounds the loop that frees them, so count and block have to change together.
 */
#include "engine/app/facial_animation.h"

#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_stream.h"
#include "engine/core/stream/stream_reader.h"
#include "engine/core/stream/stream_writer.h"

#include <algorithm>
#include <cstring>
#include <new>

DV_DEFINE_CLASS(rFacialAnimation)

namespace {

constexpr u32 kFacialResourceAttr = 0x12;
constexpr u32 kFacialBufferSize = 4096;
constexpr u32 kFacialKeySize = sizeof(FCurveKeyRecord);
constexpr u32 kFacialTrackHeadSize = 8; // key count and default value

DvAllocator* facialAllocator() {
    return allocatorTableEntry(kMemResource);
}

} // namespace

rFacialAnimation::rFacialAnimation() {
    mAttr = kFacialResourceAttr;
    mHeader.mFrameCount = 100;
}

rFacialAnimation::~rFacialAnimation() {
    freeTracks();
}

void rFacialAnimation::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    cResource::registerProperties(list);
    list->append(DvProperty::makeStructural(this, PT::PageBegin, "HeaderInfo", 0x6));
    list->append(DvProperty::makeStructural(this, PT::Group, "Header Group", 0x6));
    // Shift-JIS: "magic", "version", "track count", "frame count", "eye joint number (right/left)".
    list->append(DvProperty(this, "\x83\x7D\x83\x57\x83\x62\x83\x4E", PT::U32, 0x1, &mHeader.mMagic));
    list->append(
        DvProperty(this, "\x83\x6F\x81\x5B\x83\x57\x83\x87\x83\x93", PT::U32, 0x1, &mHeader.mVersion));
    list->append(
        DvProperty(this, "\x83\x67\x83\x89\x83\x62\x83\x4E\x90\x94", PT::U32, 0x1, &mHeader.mTrackCount));
    list->append(
        DvProperty(this, "\x83\x74\x83\x8C\x81\x5B\x83\x80\x90\x94", PT::U32, 0x1, &mHeader.mFrameCount));
    list->append(DvProperty(this, "\x96\xDA\x8A\xD6\x90\xDF\x94\xD4\x8D\x86\x28\x89\x45\x29", PT::S32, 0x1,
                            &mHeader.mRightEyeJoint));
    list->append(DvProperty(this, "\x96\xDA\x8A\xD6\x90\xDF\x94\xD4\x8D\x86\x28\x8D\xB6\x29", PT::S32, 0x1,
                            &mHeader.mLeftEyeJoint));
    list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", 0x2));
    list->append(DvProperty::makeStructural(this, PT::PageEnd, "", 0x2));
}

// Relies on mTrackCount still describing the present block, and leaves that count as it is.
// Callers therefore free first and change the header afterwards.
void rFacialAnimation::freeTracks() {
    if (!mpTracks)
        return;
    for (u32 i = 0; i < mHeader.mTrackCount; ++i)
        if (mpTracks[i].mpKeys)
            freeToOwner(facialAllocator(), mpTracks[i].mpKeys);
    freeToOwner(facialAllocator(), mpTracks);
    mpTracks = nullptr;
}

void rFacialAnimation::clearHeader() {
    std::memset(&mHeader, 0, sizeof(mHeader));
}

bool rFacialAnimation::createTracks(u32 count) {
    freeTracks();
    // Zeroed before anything can fail, so a false return leaves a count of 0 beside the null track
    // pointer.
    mHeader.mTrackCount = 0;
    if (count == 0)
        return true;
    if (u64{count} * sizeof(FacialTrack) > 0xFFFFFFFFu)
        return false;
    void* block = facialAllocator()->allocate(count * static_cast<u32>(sizeof(FacialTrack)), 16);
    if (!block)
        return false;
    mpTracks = static_cast<FacialTrack*>(block);
    for (u32 i = 0; i < count; ++i)
        new (&mpTracks[i]) FacialTrack();
    // Set only once each track is constructed, since freeTracks reads mpKeys of as many tracks as
    // this counts.
    mHeader.mTrackCount = count;
    return true;
}

// The old keys are freed before the new block is requested, so a failure leaves the track with no
// keys rather than its former ones. The track index is not checked and must be below the track
// count.
bool rFacialAnimation::allocKeys(u32 track, u32 count) {
    FacialTrack& t = mpTracks[track];
    if (t.mpKeys)
        freeToOwner(facialAllocator(), t.mpKeys);
    t.mpKeys = nullptr;
    t.mKeyCount = 0;
    if (count == 0)
        return true;
    // The allocator call takes a 32-bit size. Without this test 119304648 keys of 36 bytes would
    // wrap to a request for 32 bytes.
    if (u64{count} * kFacialKeySize > 0xFFFFFFFFu)
        return false;
    void* block = facialAllocator()->allocate(count * kFacialKeySize, 16);
    if (!block)
        return false;
    std::memset(block, 0, count * kFacialKeySize);
    t.mpKeys = static_cast<FCurveKeyRecord*>(block);
    t.mKeyCount = count;
    return true;
}

bool rFacialAnimation::load(DvStream* stream) {
    const u64 size = stream->getSize();
    StreamReader reader(stream, kFacialBufferSize);
    FacialAnimationHeader head{};
    const bool complete = reader.read(&head, sizeof(head)) == sizeof(head);
    auto fail = [&] {
        // Has to come before clearHeader: with the count already zeroed, the loop in freeTracks
        // would skip the key arrays and leak them.
        freeTracks();
        clearHeader();
        return false;
    };
    if (!complete || head.mMagic != kFacialAnimationMagic || head.mVersion != kFacialAnimationVersion)
        return fail();
    // Frees by the old header's count, so it must run before the new header replaces it.
    freeTracks();
    mHeader = head;
    // Gives 0 at or past the end, where the unsigned subtraction would otherwise wrap to a huge
    // number.
    auto bytesLeft = [&]() -> u64 {
        const u64 at = reader.tell();
        return at < size ? size - at : 0;
    };
    // Every track takes at least its key count and default value.
    if (u64{head.mTrackCount} * kFacialTrackHeadSize > bytesLeft())
        return fail();
    const u32 trackCount = head.mTrackCount;
    if (!createTracks(trackCount))
        return fail();
    for (u32 i = 0; i < trackCount; ++i) {
        // A file that ends before a track it counts is cut short.
        if (bytesLeft() < kFacialTrackHeadSize)
            return fail();
        const u32 keys = reader.readU32();
        const f32 defaultValue = reader.readF32();
        // The size is tested before allocKeys runs, so a damaged count cannot request a block
        // larger than the file could fill. A count of 10 needs 360 bytes still to come.
        if (u64{keys} * kFacialKeySize > bytesLeft() || !allocKeys(i, keys))
            return fail();
        mpTracks[i].mDefault = defaultValue;
        if (keys && reader.read(mpTracks[i].mpKeys, keys * kFacialKeySize) != keys * kFacialKeySize)
            return fail();
    }
    return true;
}

// Writes the layout that load reads. The header goes out as it stands, so for a resource built by
// hand the magic and version must be set through header() first, or load will refuse the result.
bool rFacialAnimation::save(DvStream* stream) {
    StreamWriter writer(stream, kFacialBufferSize, 0);
    writer.write(&mHeader, sizeof(mHeader));
    for (u32 i = 0; i < mHeader.mTrackCount; ++i) {
        const FacialTrack* t = mpTracks ? &mpTracks[i] : nullptr;
        // A track without its key array is written with no keys, so the file still has every
        // track the header counts.
        const u32 keys = t && t->mpKeys ? t->mKeyCount : 0;
        writer.writeU32(keys);
        writer.writeF32(t ? t->mDefault : 0.0f);
        if (keys)
            writer.write(t->mpKeys, keys * kFacialKeySize);
    }
    writer.flush();
    return true;
}

const FCurveKeyRecord* rFacialAnimation::getKey(u32 track, u32 index) const {
    const FacialTrack& t = mpTracks[track];
    return index < t.mKeyCount ? &t.mpKeys[index] : nullptr;
}

// Expects keys in ascending frame order and searches forward from `c`. If the start key is already
// after `frame`, the result is just the key before it, so a caller going back in time must pass a
// lower start. With keys at 0, 10, 20, 30, 40, frame 25 and start 0, the fourth test finds 30 and
// returns index 2.
u32 rFacialAnimation::findKeyIndex(u32 track, f32 frame, u32 c) const {
    const FacialTrack& t = mpTracks[track];
    const u32 count = t.mKeyCount;
    auto before = [&](u32 i) { return i > 0 ? i - 1 : 0; };
    auto after = [&](u32 i) { return static_cast<f32>(t.mpKeys[i].frame) > frame; };
    // A start at the key count gives the last key. A larger one gives an index past the end, which
    // evaluate answers with the last key's value.
    if (c >= count)
        return before(c);
    // Tests four keys a round. At least four must remain for c + 3 to be a valid index, and the
    // step of 4 then cannot carry c beyond count, so the subtraction never wraps.
    while (count - c > 3) {
        if (after(c))
            return before(c);
        if (after(c + 1))
            return c;
        if (after(c + 2))
            return c + 1;
        if (after(c + 3))
            return c + 2;
        c += 4;
    }
    // At most three keys are left here. Running out of them means that no key from the start on is
    // after the frame, so the last key is the answer.
    for (; c < count; ++c)
        if (after(c))
            return before(c);
    return count > 0 ? count - 1 : 0;
}

// A segment needs a key on both sides. A track with one key is therefore constant at that key's
// value, and a track without keys gives its default.
f32 rFacialAnimation::evaluate(u32 track, f32 frame, u32 key) const {
    const FacialTrack& t = mpTracks[track];
    if (key + 1 >= t.mKeyCount)
        return t.mKeyCount ? t.mpKeys[t.mKeyCount - 1].value : t.mDefault;
    return evaluateFCurveSegment(frame, t.mpKeys[key], t.mpKeys[key + 1], t.mDefault);
}
