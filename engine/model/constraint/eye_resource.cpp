/*
 * Reads the eye constraint's settings from a small little-endian stream and offers them as
 * properties. load first restores the defaults, then checks the magic and version, then reads the
 * fields one after another over those defaults. The byte-wise readers make a truncated file keep
 * earlier values instead of picking up stray memory.
 */
#include "engine/model/constraint/eye_resource.h"

#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/stream_reader.h"

#include <bit>

DV_DEFINE_CLASS(rCnsLookAtEyeball)

namespace {

// One 4-byte value: the bytes the reader delivers replace the field's own, so a value the data
// cuts short keeps what it held.
u32 readWord(StreamReader& reader, u32 current) {
    // The low byte comes first whatever the host's byte order. With 255 held the bytes are 255, 0,
    // 0, 0; if the data ends after a single byte 7, the result is 7.
    u8 bytes[4] = {static_cast<u8>(current), static_cast<u8>(current >> 8), static_cast<u8>(current >> 16),
                   static_cast<u8>(current >> 24)};
    reader.read(bytes, sizeof bytes);
    return u32{bytes[0]} | u32{bytes[1]} << 8 | u32{bytes[2]} << 16 | u32{bytes[3]} << 24;
}
void readField(StreamReader& reader, u32& field) {
    field = readWord(reader, field);
}
void readField(StreamReader& reader, f32& field) {
    // The bit casts carry the float's pattern through unchanged; a plain conversion would turn it
    // into a number.
    field = std::bit_cast<f32>(readWord(reader, std::bit_cast<u32>(field)));
}

} // namespace

rCnsLookAtEyeball::rCnsLookAtEyeball() {
    mAttr = kAttr;
}

void rCnsLookAtEyeball::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    rConstraint::registerProperties(list);
    list->append(DvProperty(this, "mTargetPos", PT::Float3, 0, &mTargetPos));
    list->append(DvProperty(this, "mTargetJointNo", PT::U32, 0, &mTargetJointNo));
    list->append(DvProperty(this, "mREyeJointNo", PT::U32, 0, &mREyeJointNo));
    list->append(DvProperty(this, "mLEyeJointNo", PT::U32, 0, &mLEyeJointNo));
    list->append(DvProperty(this, "mRotLimitInside", PT::F32, 0, &mRotLimitInside));
    list->append(DvProperty(this, "mRotLimitOutside", PT::F32, 0, &mRotLimitOutside));
    list->append(DvProperty(this, "mRotLimitUp", PT::F32, 0, &mRotLimitUp));
    list->append(DvProperty(this, "mRotLimitDown", PT::F32, 0, &mRotLimitDown));
}

void rCnsLookAtEyeball::unload() {
    mTargetPos = Float3{};
    mTargetJointNo = kNoJoint;
    mREyeJointNo = kNoJoint;
    mLEyeJointNo = kNoJoint;
    mRotLimitInside = kNoLimit;
    mRotLimitOutside = kNoLimit;
    mRotLimitUp = kNoLimit;
    mRotLimitDown = kNoLimit;
}

bool rCnsLookAtEyeball::load(DvStream* stream) {
    // Comes first, so a rejected stream leaves the default target, joints and limits, not those of
    // an earlier load.
    unload();
    if (stream == nullptr)
        return false;
    StreamReader reader(stream, kEyeReaderBuffer);
    // A header the data cuts short is no header: its version was never read.
    u8 header[8];
    if (reader.read(header, sizeof header) != sizeof header)
        return false;
    // The bytes 45 59 45 00 give 0x00455945, which is kEyeMagic.
    const u32 magic = u32{header[0]} | u32{header[1]} << 8 | u32{header[2]} << 16 | u32{header[3]} << 24;
    const u32 version = u32{header[4]} | u32{header[5]} << 8 | u32{header[6]} << 16 | u32{header[7]} << 24;
    if (magic != kEyeMagic || version != kEyeVersion)
        return false;
    // Nothing seeks, so this order is the file format: moving one line shifts the values read
    // after it. The ID comes before the priority.
    readField(reader, mID);
    readField(reader, mPri);
    readField(reader, mTargetPos.x);
    readField(reader, mTargetPos.y);
    readField(reader, mTargetPos.z);
    readField(reader, mTargetJointNo);
    readField(reader, mREyeJointNo);
    readField(reader, mLEyeJointNo);
    readField(reader, mRotLimitInside);
    readField(reader, mRotLimitOutside);
    readField(reader, mRotLimitUp);
    readField(reader, mRotLimitDown);
    return true;
}
