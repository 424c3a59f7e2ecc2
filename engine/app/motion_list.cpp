/*
 * Loads a motion list as one block of memory, checks its offsets, counts and key chains once, and
 * evaluates animation tracks from it at a given time. Getters turn offsets into addresses on
 * demand, and both they and the key walks rely on checkImage() having accepted the block.
 * Evaluation starts with an init call that resolves a track into a cursor; the evaluate call then
 * moves that cursor to the key holding the time, decodes it and the next key, and blends them.
 * Size, duration and decode functions describe the same key layouts by kind, so a change to one
 * kind must be made in all of them.
 */
#include "engine/app/motion_list.h"

#include "engine/core/memory/allocator.h"
#include "engine/core/stream/dv_stream.h"

#include <cmath>
#include <cstring>
#include <vector>

DV_DEFINE_CLASS(rMotionList)

namespace {

constexpr u32 kMotionListAttr = 16;
constexpr u32 kSequencePageNum = 4;
constexpr u32 kVectorKindNum = 16;
constexpr u32 kFloatKindNum = 6;
constexpr f32 kShortestLength = 1.1920929e-7f;

// Each divisor is 2^n - 16 for an n-bit code. With the 8 that dequantize() subtracts, code 8 gives
// the bias and code 2^n - 8 gives bias plus scale; the codes outside these two reach slightly past
// either end. For 8 bits, 8 maps to 0, 128 to 0.5 and 248 to 1.
constexpr f32 kStep16 = 1.0f / 65520.0f;
constexpr f32 kStep14 = 1.0f / 16368.0f;
constexpr f32 kStep11 = 1.0f / 2032.0f;
constexpr f32 kStep9 = 1.0f / 496.0f;
constexpr f32 kStep8 = 1.0f / 240.0f;
constexpr f32 kStep7 = 1.0f / 112.0f;

// Keys are packed with no alignment (kind 15 has a stride of 5 bytes), so these readers build the
// value from bytes or copy it with memcpy instead of dereferencing a wider pointer.
u32 keyU16(const u8* p) {
    return p[0] | u32{p[1]} << 8;
}
u32 keyU32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}
u64 keyU64(const u8* p) {
    u64 v;
    std::memcpy(&v, p, 8);
    return v;
}
f32 keyF32(const u8* p) {
    f32 v;
    std::memcpy(&v, p, 4);
    return v;
}

// Kinds that read their keys through a quantisation block.
bool kindIsQuantized(u32 kind) {
    return kind == 4 || kind == 5 || kind == 7 || (kind >= 11 && kind <= 15);
}
// Kinds without keys.
bool kindHasNoKeys(u32 kind) {
    return kind <= 2 || kind == 10;
}
// Kinds of one key per frame, whose arrays have no closing key.
bool kindIsPerFrame(u32 kind) {
    return kind == 8 || kind == 9;
}

// Frames a vector key lasts; 0 closes the track.
u32 vectorKeyDuration(u32 kind, const u8* key) {
    // The duration sits in whatever space the components leave. Kinds 7 and 11 to 15 have only
    // four bits for it, so one such key lasts at most 15 frames: a kind 7 word of 0x30000000 lasts
    // 3. Kinds 8 and 9 store none, never give 0, and so need a last key to stop the walk.
    switch (kind) {
    case 3:
        return keyU32(key + 12);
    case 4:
        return keyU16(key + 6);
    case 5:
        return key[3];
    case 6:
        return key[7];
    case 7:
    case 11:
    case 12:
    case 13:
        return keyU32(key) >> 28;
    case 8:
    case 9:
        return 1;
    case 14:
        return keyU16(key + 4) >> 12;
    case 15:
        return key[4] >> 4;
    default:
        return 0;
    }
}

u32 floatKeyDuration(u32 kind, const u8* key) {
    switch (kind) {
    case 1:
        return 1;
    case 3:
        return keyU32(key + 4);
    case 4:
        return keyU16(key + 2);
    case 5:
        return key[1];
    default:
        return 0;
    }
}

// The code is made signed before 8 is taken off, because codes 0 to 7 must give small negative
// steps and not wrap to huge unsigned values.
f32 dequantize(u32 q, f32 step, const rMotionList::QuantizeParam* p, u32 c) {
    return static_cast<f32>(static_cast<s32>(q) - 8) * step * p->mScale[c] + p->mBias[c];
}

// Sign-extends the low 14 bits by moving bit 13 up to bit 31 and shifting back arithmetically.
// 0x3FFF becomes -1 and 0x2000 becomes -8192; after the division by 4096 in kind 6, components
// span -2 to just under 2.
s32 signed14(u64 bits) {
    return static_cast<s32>(static_cast<u32>(bits & 0x3FFFu) << 18) >> 18;
}

Vector4 normalizedQuaternion(Vector4 q) {
    const f32 length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // A near-zero quaternion has no direction to keep, so it is returned unchanged instead of
    // being divided by a length close to 0.
    if (length < kShortestLength)
        return q;
    const f32 inverse = 1.0f / length;
    return {q.x * inverse, q.y * inverse, q.z * inverse, q.w * inverse};
}

// Expects a kind that has keys, and a non-null p for the quantised kinds; evaluateVectorTrack()
// tests both before calling. Kinds 3, 4, 5 and 8 give three components with w set to 0, the others
// a quaternion.
Vector4 decodeVectorKey(u32 kind, const u8* key, const rMotionList::QuantizeParam* p) {
    switch (kind) {
    case 3:
    case 8:
        return {keyF32(key), keyF32(key + 4), keyF32(key + 8), 0.0f};
    case 4:
        return {dequantize(keyU16(key), kStep16, p, 0), dequantize(keyU16(key + 2), kStep16, p, 1),
                dequantize(keyU16(key + 4), kStep16, p, 2), 0.0f};
    case 5:
        return {dequantize(key[0], kStep8, p, 0), dequantize(key[1], kStep8, p, 1),
                dequantize(key[2], kStep8, p, 2), 0.0f};
    case 6: {
        // Four 14-bit fields fill bits 0 to 55, with x highest and w lowest. The top byte is the
        // duration, which signed14() masks away from x.
        const u64 v = keyU64(key);
        return normalizedQuaternion({signed14(v >> 42) / 4096.0f, signed14(v >> 28) / 4096.0f,
                                     signed14(v >> 14) / 4096.0f, signed14(v) / 4096.0f});
    }
    case 7: {
        const u32 v = keyU32(key);
        return normalizedQuaternion(
            {dequantize((v >> 21) & 0x7Fu, kStep7, p, 0), dequantize((v >> 14) & 0x7Fu, kStep7, p, 1),
             dequantize((v >> 7) & 0x7Fu, kStep7, p, 2), dequantize(v & 0x7Fu, kStep7, p, 3)});
    }
    case 9:
        return {keyF32(key), keyF32(key + 4), keyF32(key + 8), keyF32(key + 12)};
    case 11:
    case 12:
    case 13: {
        const u32 v = keyU32(key);
        // These kinds store one varying axis and w: 11 varies x, 12 y and 13 z. The two other axes
        // stay at their bias for the whole track, so in kind 12 x is mBias[0] and z is mBias[2] in
        // every key.
        const u32 axis = kind - 11;
        f32 q[4] = {p->mBias[0], p->mBias[1], p->mBias[2], 0.0f};
        q[axis] = dequantize(v & 0x3FFFu, kStep14, p, axis);
        q[3] = dequantize((v >> 14) & 0x3FFFu, kStep14, p, 3);
        return normalizedQuaternion({q[0], q[1], q[2], q[3]});
    }
    case 14: {
        // Four 11-bit codes and a 4-bit duration share 48 bits. A code split over two words has
        // its high part in the top bits of the earlier word and its low part in the bottom bits of
        // the next, so this is not a plain little-endian bit stream. The y code takes 5 bits from
        // a and 6 from b: a >> 11 = 3 and b & 0x3F = 5 give 3 * 64 + 5 = 197.
        const u32 a = keyU16(key), b = keyU16(key + 2), c = keyU16(key + 4);
        return normalizedQuaternion({dequantize(a & 0x7FFu, kStep11, p, 0),
                                     dequantize((a >> 11) * 64 + (b & 0x3Fu), kStep11, p, 1),
                                     dequantize((b >> 6) * 2 + (c & 1u), kStep11, p, 2),
                                     dequantize((c >> 1) & 0x7FFu, kStep11, p, 3)});
    }
    case 15:
        // The 9-bit codes are split in the same way over five bytes, each taking one more low bit
        // from the following byte than the code before it. With key[0] = 0x80 and an odd key[1], x
        // is 128 * 2 + 1 = 257. The top four bits of key[4] are the duration.
        return normalizedQuaternion({dequantize(key[0] * 2u + (key[1] & 1u), kStep9, p, 0),
                                     dequantize((key[1] >> 1) * 4u + (key[2] & 3u), kStep9, p, 1),
                                     dequantize((key[2] >> 2) * 8u + (key[3] & 7u), kStep9, p, 2),
                                     dequantize((key[3] >> 3) * 16u + (key[4] & 15u), kStep9, p, 3)});
    default:
        return {0.0f, 0.0f, 0.0f, 1.0f};
    }
}

bool kindBlendsRotations(u32 kind) {
    // Kind 10 is left out because it has no keys and never reaches a blend. The kinds not listed
    // here are blended as plain three-component vectors.
    return kind == 6 || kind == 7 || kind == 9 || kind >= 11;
}

f32 decodeFloatKey(u32 kind, const u8* key, const rMotionList::FloatTrack* track) {
    switch (kind) {
    case 3:
        return keyF32(key);
    case 4:
        // Same code range as dequantize(), with the track's own bias and scale. In kind 5 a code
        // of 128 gives bias + scale * 120 / 240, half way through the range.
        return track->mBias + track->mScale * static_cast<f32>(static_cast<s32>(keyU16(key)) - 8) / 65520.0f;
    case 5:
        return track->mBias + track->mScale * static_cast<f32>(static_cast<s32>(key[0]) - 8) / 240.0f;
    default:
        return 0.0f;
    }
}

struct CursorStop {
    const u8* key;
    f32 t; // 0: the key's value alone
};

// Moves the cursor to the key that holds `time` (restarting from the first key when that is
// nearer), and gives the fraction of the way to the next key.
template <class Duration> CursorStop walkCursor(TrackCursor* c, f32 time, u32 size, Duration duration) {
    // True when time lies below half of mKeyStart, where walking from the first key covers less
    // time than walking back. At key start 100, time 30 restarts, while time 60 steps back.
    if (time < c->mKeyStart && c->mKeyStart - time > time) {
        c->mpKey = c->mpFirstKey;
        c->mKeyStart = 0.0f;
    }
    if (!(time < c->mKeyStart)) {
        u32 d = duration(c->mpKey);
        // A time exactly on a key boundary moves on to the new key. With durations 4, 6, 0 and
        // time 7, the first key is passed, the key start becomes 4, and the fraction is (7 - 4) /
        // 6 = 0.5. A null mpLastKey never matches, so such a track stops at its zero duration
        // instead.
        while (d != 0 && c->mpKey != c->mpLastKey && c->mKeyStart + static_cast<f32>(d) <= time) {
            c->mKeyStart += static_cast<f32>(d);
            c->mpKey += size;
            d = duration(c->mpKey);
        }
        // The final key has no successor to blend with, so its value is held for any later time.
        // This test also keeps the division below away from a duration of 0.
        if (d == 0 || c->mpKey == c->mpLastKey)
            return {c->mpKey, 0.0f};
        return {c->mpKey, (time - c->mKeyStart) / static_cast<f32>(d)};
    }
    // Every key before the current one was passed with a non-zero duration.
    for (;;) {
        // Reached for a time before the start, such as a negative one: the first key's value is
        // held and the walk never steps in front of the key array.
        if (c->mpKey == c->mpFirstKey)
            return {c->mpKey, 0.0f};
        c->mpKey -= size;
        const u32 d = duration(c->mpKey);
        // The duration belongs to the key just stepped onto, so taking it off gives that key's own
        // start. The order matters: the pointer moves first, then the duration is read.
        c->mKeyStart -= static_cast<f32>(d);
        if (time >= c->mKeyStart)
            return {c->mpKey, (time - c->mKeyStart) / static_cast<f32>(d)};
    }
}

} // namespace

// ---- rMotionList ----

rMotionList::rMotionList() {
    mAttr = kMotionListAttr;
}

rMotionList::~rMotionList() {
    freeImage();
}

// Leaves the serial alone, so callers that replace or drop an image must bump it themselves.
// Clearing the pointer makes a second call harmless and makes the getters return null.
void rMotionList::freeImage() {
    if (mpData)
        freeToOwner(getClassAllocator(&sDTI), mpData);
    mpData = nullptr;
    mDataSize = 0;
}

void rMotionList::unload() {
    if (mpData)
        ++mImageSerial;
    freeImage();
}

bool rMotionList::load(DvStream* stream) {
    // The old image goes first, so a failed load leaves the list empty and not holding the
    // previous motions.
    unload();
    const u32 size = stream->getSize();
    if (size == 0)
        return false;
    // checkedRange() tests alignment on offsets only. The 16-byte aligned base is what makes an
    // aligned offset an aligned address for the records.
    mpData = static_cast<u8*>(getClassAllocator(&sDTI)->allocate(size, 16));
    if (!mpData)
        return false;
    mDataSize = size;
    // A short read would leave bytes of the image unwritten: the file is refused instead.
    u32 got = 0;
    // A read may deliver fewer bytes than asked for, so reading goes on until the image is full or
    // a read gives nothing.
    while (got < size) {
        const u32 n = stream->read(mpData + got, size - got);
        if (n == 0)
            break;
        got += n;
    }
    // Bumped before the check because checkImage() and the getters already work on the new bytes;
    // a refused file therefore changes the serial too.
    ++mImageSerial;
    if (got != size || !checkImage()) {
        freeImage();
        return false;
    }
    return true;
}

const void* rMotionList::checkedRange(u32 offset, u64 bytes, u32 alignment) const {
    // The sum is taken in 64 bits, so an offset near the 32-bit limit cannot wrap round and pass.
    // Offset 0 is accepted, since the file header lives there; callers for which 0 means "none"
    // test for it themselves.
    if (!mpData || offset % alignment != 0 || u64{offset} + bytes > mDataSize)
        return nullptr;
    return mpData + offset;
}

u32 rMotionList::getMotionNum() const {
    const FileHeader* header = at<FileHeader>(0);
    return header ? header->mMotionNum : 0;
}

const rMotionList::MotionData* rMotionList::getMotion(u32 index) const {
    if (index >= getMotionNum())
        return nullptr;
    // Dereferenced without a null test because checkImage() has already verified the whole offset
    // table for mMotionNum entries.
    const u32 offset = *at<u32>(sizeof(FileHeader) + 4 * index);
    return offset ? at<MotionData>(offset) : nullptr;
}

const rMotionList::CameraCut* rMotionList::getCameraCut(u32 index) const {
    const MotionData* motion = getMotion(index);
    if (!motion || !(motion->mFlags & kMotionFlagCameraCut))
        return nullptr;
    // getMotion() has only covered the 60 header bytes. The same offset is resolved again as a
    // CameraCut so that all 84 bytes are checked.
    return at<CameraCut>(static_cast<u32>(reinterpret_cast<const u8*>(motion) - mpData));
}

const rMotionList::Track* rMotionList::getTrack(const MotionData* motion, u32 index) const {
    if (!motion || index >= motion->mTrackNum)
        return nullptr;
    const Track* tracks = at<Track>(motion->mTrackOffset, motion->mTrackNum);
    return tracks ? &tracks[index] : nullptr;
}

const rMotionList::QuantizeParam* rMotionList::getQuantizeParam(const Track* track) const {
    return track && track->mQuantizeOffset ? at<QuantizeParam>(track->mQuantizeOffset) : nullptr;
}

const rMotionList::SequencePage* rMotionList::getSequencePage(const MotionData* motion, u32 page) const {
    if (!motion || !motion->mSequenceOffset || page >= kSequencePageNum)
        return nullptr;
    const SequencePage* pages = at<SequencePage>(motion->mSequenceOffset, kSequencePageNum);
    return pages ? &pages[page] : nullptr;
}

const rMotionList::SequenceSpan* rMotionList::getSequenceSpans(const SequencePage* page) const {
    if (!page || page->mSpanNum <= 0)
        return nullptr;
    return at<SequenceSpan>(page->mSpanOffset, static_cast<u32>(page->mSpanNum));
}

const rMotionList::KeyFrameTrack* rMotionList::getKeyFrameTracks(const MotionData* motion) const {
    if (!motion || motion->keyFrameTrackNum() == 0)
        return nullptr;
    return at<KeyFrameTrack>(motion->mKeyFrameTrackOffset, motion->keyFrameTrackNum());
}

const rMotionList::KeyFrameKey* rMotionList::getKeyFrameKeys(const KeyFrameTrack* track) const {
    if (!track || track->mKeyNum == 0)
        return nullptr;
    return at<KeyFrameKey>(track->mKeyOffset, track->mKeyNum);
}

const u8* rMotionList::getFirstKey(const Track* track) const {
    if (!track || kindHasNoKeys(track->mKind) || !track->mKeyOffset)
        return nullptr;
    return at<u8>(track->mKeyOffset, vectorKeySize(track->mKind));
}

// Gives a key only for the kinds without stored durations, where the frame count alone ends the
// track. Ten frames of kind 8 need 120 bytes and the last key is at byte 108. It needs mFrameNum
// of at least 1, which checkImage() tests before it calls this.
const u8* rMotionList::getLastKey(const MotionData* motion, const Track* track) const {
    if (!motion || !track || !kindIsPerFrame(track->mKind) || !track->mKeyOffset)
        return nullptr;
    const u64 size = vectorKeySize(track->mKind);
    const u8* keys = at<u8>(track->mKeyOffset, size * motion->mFrameNum);
    return keys ? keys + size * (motion->mFrameNum - 1) : nullptr;
}

const u8* rMotionList::getFirstKey(const FloatTrack* track) const {
    // Kind 1 has a key size but is refused here, in line with evaluateFloatTrack(), which gives 0
    // for it without reading keys.
    if (!track || floatKeySize(track->mKind) == 0 || track->mKind == 1 || !track->mKeyOffset)
        return nullptr;
    return at<u8>(track->mKeyOffset, floatKeySize(track->mKind));
}

// Every record a reader can reach from the offset table, with every key walk, must lie inside
// the image: a file that breaks one is refused whole.
bool rMotionList::checkImage() {
    const FileHeader* header = at<FileHeader>(0);
    if (!header || header->mMagic != kMotionListMagic || header->mVersion != kMotionListVersion)
        return false;
    const u32* offsets = at<u32>(sizeof(FileHeader), header->mMotionNum);
    if (!offsets)
        return false;

    // Key starts known to reach their closing key, per key kind (float kinds after the vector
    // ones), so that tracks sharing keys are walked once.
    std::vector<std::vector<bool>> reachesEnd(kVectorKindNum + kFloatKindNum);
    // Follows the keys from offset until a zero duration, and fails if a key leaves the image or
    // the offset is 0. Meeting a start already marked ends the walk early, so each start is
    // visited at most once per kind however many tracks share it.
    auto walkEnds = [&](u32 table, u32 kind, u32 offset) {
        const u32 size = table ? floatKeySize(kind) : vectorKeySize(kind);
        std::vector<bool>& known = reachesEnd[table ? kVectorKindNum + kind : kind];
        if (known.empty())
            known.resize(mDataSize);
        for (u64 key = offset;; key += size) {
            const u8* p = at<u8>(static_cast<u32>(key), size);
            if (!p || key == 0)
                return false;
            if (known[key])
                return true;
            // Marking before the end is proven is sound: if this walk fails, the whole file is
            // refused and the marks are never used again.
            known[key] = true;
            if ((table ? floatKeyDuration(kind, p) : vectorKeyDuration(kind, p)) == 0)
                return true;
            if (key + size > 0xFFFFFFFFu)
                return false;
        }
    };

    for (u32 i = 0; i < header->mMotionNum; ++i) {
        if (!offsets[i])
            continue;
        const MotionData* motion = at<MotionData>(offsets[i]);
        if (!motion || motion->mFrameNum == 0 || motion->mFrameNum > kMotionMaxFrameNum)
            return false;
        // Checked as a whole table first, so getTrack() cannot return null in the loop below,
        // where its result is used directly.
        if (motion->mTrackNum && !at<Track>(motion->mTrackOffset, motion->mTrackNum))
            return false;
        for (u32 t = 0; t < motion->mTrackNum; ++t) {
            const Track* track = getTrack(motion, t);
            const u32 kind = track->mKind;
            // Must come before the walk, because the kind indexes reachesEnd and the size table.
            if (kind >= kVectorKindNum)
                return false;
            if (kindIsQuantized(kind) && !getQuantizeParam(track))
                return false;
            if (kindIsPerFrame(kind)) {
                if (!getLastKey(motion, track))
                    return false;
            } else if (!kindHasNoKeys(kind) && !walkEnds(0, kind, track->mKeyOffset)) {
                return false;
            }
        }
        if (motion->mSequenceOffset) {
            for (u32 page = 0; page < kSequencePageNum; ++page) {
                const SequencePage* p = getSequencePage(motion, page);
                if (!p || p->mSpanNum < 0 || (p->mSpanNum > 0 && !getSequenceSpans(p)))
                    return false;
            }
        }
        if (motion->keyFrameTrackNum()) {
            const KeyFrameTrack* tracks = getKeyFrameTracks(motion);
            if (!tracks)
                return false;
            for (u32 k = 0; k < motion->keyFrameTrackNum(); ++k) {
                if (tracks[k].mKeyNum == 0)
                    continue;
                const KeyFrameKey* keys = getKeyFrameKeys(&tracks[k]);
                if (!keys)
                    return false;
                // The player looks keys up by frame: they must not go back in time.
                for (u32 j = 1; j < tracks[k].mKeyNum; ++j)
                    if (keys[j].frame() < keys[j - 1].frame())
                        return false;
            }
        }
        if (motion->mFlags & kMotionFlagCameraCut) {
            const CameraCut* cut = getCameraCut(i);
            if (!cut || cut->mFov.mKind >= kFloatKindNum)
                return false;
            const u32 kind = cut->mFov.mKind;
            // Only float kinds 3 to 5 are walked here, since the evaluator does not read keys for
            // the lower ones.
            if (kind >= 3 && !walkEnds(1, kind, cut->mFov.mKeyOffset))
                return false;
        }
    }
    return true;
}

// ---- Track evaluation ----

u32 vectorKeySize(u32 kind) {
    static constexpr u8 kSizes[kVectorKindNum] = {0, 0, 0, 16, 8, 4, 8, 4, 12, 16, 0, 4, 4, 4, 6, 5};
    return kind < kVectorKindNum ? kSizes[kind] : 0;
}

u32 floatKeySize(u32 kind) {
    static constexpr u8 kSizes[kFloatKindNum] = {0, 4, 0, 8, 4, 2};
    return kind < kFloatKindNum ? kSizes[kind] : 0;
}

void initTrackCursor(TrackCursor* cursor, const rMotionList* list, const rMotionList::MotionData* motion,
                     const rMotionList::Track* track) {
    *cursor = TrackCursor{};
    // The cursor has been reset already, so a null track leaves it empty, and the evaluators
    // answer with their defaults.
    if (!track)
        return;
    cursor->mpTrack = track;
    cursor->mWeight = track->mWeight;
    cursor->mpFirstKey = list->getFirstKey(track);
    cursor->mpKey = cursor->mpFirstKey;
    cursor->mpLastKey = list->getLastKey(motion, track);
    cursor->mpQuantize = list->getQuantizeParam(track);
}

void initFloatTrackCursor(TrackCursor* cursor, const rMotionList* list,
                          const rMotionList::FloatTrack* track) {
    *cursor = TrackCursor{};
    if (!track)
        return;
    cursor->mpTrack = track;
    cursor->mpFirstKey = list->getFirstKey(track);
    cursor->mpKey = cursor->mpFirstKey;
}

Vector4* evaluateVectorTrack(Vector4* out, TrackCursor* cursor, f32 time) {
    const auto* track = static_cast<const rMotionList::Track*>(cursor->mpTrack);
    __builtin_prefetch(track);
    __builtin_prefetch(cursor->mpKey);
    *out = {0.0f, 0.0f, 0.0f, 1.0f};
    // The identity is written to out before this test, so every early return below leaves a usable
    // value. The prefetches above are only hints and do not fault on a null address.
    if (!track)
        return out;
    const u32 kind = track->mKind;
    if (kind == 1 || kind == 2) {
        *out = {track->mConstant[0], track->mConstant[1], track->mConstant[2], track->mConstant[3]};
        return out;
    }
    // Kinds without keys are the identity; so is a track whose keys could not be resolved.
    if (!cursor->mpKey || (kindIsQuantized(kind) && !cursor->mpQuantize))
        return out;
    const CursorStop stop = walkCursor(cursor, time, vectorKeySize(kind),
                                       [kind](const u8* key) { return vectorKeyDuration(kind, key); });
    const Vector4 a = decodeVectorKey(kind, stop.key, cursor->mpQuantize);
    // Besides saving work, this keeps the next key from being decoded when there is none:
    // walkCursor() gives 0 for a final key, and the bytes after it may be other data or lie
    // outside the image.
    if (stop.t == 0.0f) {
        *out = a;
        return out;
    }
    Vector4 b = decodeVectorKey(kind, stop.key + vectorKeySize(kind), cursor->mpQuantize);
    const f32 t = stop.t;
    if (kindBlendsRotations(kind)) {
        // q and -q are the same rotation, so b is negated when it lies in the opposite half, to
        // blend along the shorter way. Without this, (0, 0, 0, 1) and (0, 0, 0, -1) would meet at
        // zero length half way, which cannot be normalised.
        if (a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w < 0.0f)
            b = {-b.x, -b.y, -b.z, -b.w};
        *out = normalizedQuaternion(
            {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t});
    } else {
        *out = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, 0.0f};
    }
    return out;
}

f32 evaluateFloatTrack(TrackCursor* cursor, f32 time) {
    const auto* track = static_cast<const rMotionList::FloatTrack*>(cursor->mpTrack);
    if (!track)
        return 0.0f;
    const u32 kind = track->mKind;
    // The constant of kind 2 is kept in mBias and needs no cursor.
    if (kind == 2)
        return track->mBias;
    // Kinds 0 and 1 are 0 at every time: their keys are not walked.
    if (kind < 3 || !cursor->mpKey)
        return 0.0f;
    const CursorStop stop = walkCursor(cursor, time, floatKeySize(kind),
                                       [kind](const u8* key) { return floatKeyDuration(kind, key); });
    const f32 a = decodeFloatKey(kind, stop.key, track);
    if (stop.t == 0.0f)
        return a;
    // A non-zero fraction means the current key has a duration and is not the closing one, so the
    // load check has already covered the key after it.
    const f32 b = decodeFloatKey(kind, stop.key + floatKeySize(kind), track);
    return a + (b - a) * stop.t;
}
