/*
 * Holds the defaults, cluster bits, copying and file form of a capture box, and wraps them as the
 * rISC resource. rISC::load() and save() deal with the magic and version themselves and leave the
 * rest to readFields() and writeFields(). Those two must keep the same field order, since the file
 * carries no tags, and a change of order or size needs another version number.
 */
#include "engine/scene/environment/capture_box.h"

#include "engine/core/math/vector_math.h"
#include "engine/core/stream/stream_reader.h"
#include "engine/core/stream/stream_writer.h"

#include <bit>

DV_DEFINE_CLASS(rISC)

namespace CBF = capture_box_file;

namespace {

constexpr u32 kStreamBuffer = 4096;
constexpr u32 kLabelCapacity = 4096;
// The resource's file time is its creation time.
constexpr u32 kAttrCreationTime = 16;

} // namespace

CaptureBox::CaptureBox() {
    setAllClusterBits(true);
    mCam.coord = identityMatrix();
    mCam.extent = kDefaultExtent;
    mJointMatrix = identityMatrix();
}

bool CaptureBox::clusterBit(u32 n) const {
    // The range test comes first and keeps the index inside the array. Bit 37 is bit 5 of word 1.
    return n < kClusterCount && ((mClusterBits[n / 32] >> (n % 32)) & 1u) != 0;
}

void CaptureBox::setClusterBit(u32 n, bool on) {
    if (n >= kClusterCount)
        return;
    const u32 bit = 1u << (n % 32);
    mClusterBits[n / 32] = on ? mClusterBits[n / 32] | bit : mClusterBits[n / 32] & ~bit;
}

void CaptureBox::setAllClusterBits(bool on) {
    for (u32& word : mClusterBits)
        word = on ? 0xFFFFFFFFu : 0u;
}

void CaptureBox::copyDefinitionFrom(const CaptureBox& other) {
    mCam = other.mCam;
    // Has to follow the assignment of mCam, which brings the other box's w along.
    mCam.extent.w = 0.0f;
    mUseBack = other.mUseBack;
    mIscID = other.mIscID;
    mJoint = other.mJoint;
    mJointMatrix = other.mJointMatrix;
    for (u32 i = 0; i < kClusterWords; ++i)
        mClusterBits[i] = other.mClusterBits[i];
}

namespace capture_box_file {

namespace {

// Floats travel as raw 32-bit patterns, so a load after a save gives back identical bits.
void readFloats(StreamReader& reader, f32* out, u32 count) {
    for (u32 i = 0; i < count; ++i)
        out[i] = std::bit_cast<f32>(reader.readU32());
}

void writeFloats(StreamWriter& writer, const f32* values, u32 count) {
    for (u32 i = 0; i < count; ++i)
        writer.writeU32(std::bit_cast<u32>(values[i]));
}

} // namespace

// The fields take 64 + 12 + 64 + 16 + 64 = 220 bytes, which with the 8 bytes of header make 228.
bool readFields(StreamReader& reader, CaptureBox& out) {
    for (u32& word : out.mClusterBits)
        word = reader.readU32();
    out.mIscID = reader.readU32();
    out.mJoint = reader.readU32();
    out.mUseBack = reader.readU32() != 0;
    readFloats(reader, &out.mCam.coord.m[0][0], 16);
    f32 extent[4];
    readFloats(reader, extent, 4);
    out.mCam.extent = Vector3{extent[0], extent[1], extent[2], extent[3]};
    readFloats(reader, &out.mJointMatrix.m[0][0], 16);
    // One check at the end covers all the reads above, because the reader remembers having run
    // past the end.
    return !reader.hasReadPastEnd();
}

void writeFields(StreamWriter& writer, const CaptureBox& box) {
    for (u32 word : box.mClusterBits)
        writer.writeU32(word);
    writer.writeU32(box.mIscID);
    writer.writeU32(box.mJoint);
    writer.writeU32(box.mUseBack ? 1u : 0u);
    writeFloats(writer, &box.mCam.coord.m[0][0], 16);
    const f32 extent[4] = {box.mCam.extent.x, box.mCam.extent.y, box.mCam.extent.z, box.mCam.extent.w};
    writeFloats(writer, extent, 4);
    writeFloats(writer, &box.mJointMatrix.m[0][0], 16);
}

} // namespace capture_box_file

rISC::rISC() {
    mAttr = kAttrCreationTime;
}

bool rISC::load(DvStream* stream) {
    StreamReader reader(stream, kStreamBuffer);
    const u32 magic = reader.readU32();
    const u32 version = reader.readU32();
    if (reader.hasReadPastEnd() || magic != CBF::kMagic || version != CBF::kVersion)
        return false;
    // Read into a copy: a file cut short changes nothing.
    CaptureBox read;
    if (!CBF::readFields(reader, read))
        return false;
    // Assigns the CaptureBox part alone; the resource's own state stays as it is.
    static_cast<CaptureBox&>(*this) = read;
    return true;
}

bool rISC::save(DvStream* stream) {
    StreamWriter writer(stream, kStreamBuffer, kLabelCapacity);
    writer.writeU32(CBF::kMagic);
    writer.writeU32(CBF::kVersion);
    CBF::writeFields(writer, *this);
    // The writer buffers, so a failing stream may show only once the buffer is flushed; the result
    // is asked for afterwards.
    writer.flush();
    return !writer.hasFailed();
}
