#pragma once

// The definition of an image-space capture: an oriented box on a joint of a model, the joint, an
// identifier, whether the back is captured too, and the material groups ("clusters") it draws. The
// capture unit embeds it (uISC::ISC) and the "isc" resource (rISC) holds a copy of the same.

#include "engine/app/resource/resource.h"
#include "engine/core/math/geometry_types.h"
#include "engine/core/math/math_types.h"

class StreamReader;
class StreamWriter;

struct CaptureBox {
    static constexpr u32 kClusterWords = 16; // 512 bits
    static constexpr u32 kClusterCount = kClusterWords * 32;
    // The clusters a tool shows and edits one by one; the rest only through the all-on and
    // all-off buttons.
    static constexpr u32 kShownClusters = 128;
    static constexpr Vector3 kDefaultExtent{100.0f, 100.0f, 100.0f, 0.0f};

    // Every cluster on, the box an identity frame of half size 100; the joint matrix is the
    // identity.
    CaptureBox();

    // Bit n of the set, n below kClusterCount; false past it.
    bool clusterBit(u32 n) const;
    void setClusterBit(u32 n, bool on);
    // Every one of the 512 bits.
    void setAllClusterBits(bool on);

    // The fields the unit and the resource exchange, the extent's w written as 0.
    void copyDefinitionFrom(const CaptureBox& other);

    u32 mClusterBits[kClusterWords]; // bit n is bit n % 32 of word n / 32
    u32 mIscID = 0;
    u32 mJoint = 0; // joint index in the camera target's model
    bool mUseBack = false;
    Obb mCam;              // frame in row vectors, half sizes
    Matrix44 mJointMatrix; // model space of the joint, written by the unit's draw
};

namespace capture_box_file {
inline constexpr u32 kMagic = 0x00435349; // "ISC\0"
inline constexpr u32 kVersion = 1;
inline constexpr u32 kFileSize = 228;
// Offsets of the fields in the file.
inline constexpr u32 kVersionAt = 4, kClusterBitsAt = 8, kIscIdAt = 72, kJointAt = 76, kUseBackAt = 80,
                     kCamAt = 84, kJointMatrixAt = 164;

// The fields after the header, in file order. False when the stream ends before the last byte;
// `out` may then be partly written.
bool readFields(StreamReader& reader, CaptureBox& out);
void writeFields(StreamWriter& writer, const CaptureBox& box);
} // namespace capture_box_file

// The "isc" resource: one capture definition, 228 bytes.
class rISC : public cResource, public CaptureBox {
    DV_DECLARE_CLASS(rISC)
public:
    // The defaults; the file time it reports is its creation time.
    rISC();

    const char* getExt() override { return "isc"; }
    // False, with every field as before, for another magic or version and for a file that ends
    // before its 228th byte.
    bool load(DvStream* stream) override;
    // The 228 bytes, version 1; false when the stream takes fewer.
    bool save(DvStream* stream) override;
};
