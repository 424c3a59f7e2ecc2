/*
 * Builds animation blocks and whole "mrl" images as byte vectors for tests to feed to a reader.
 * Offsets are first written as zero words and patched once the position of their target is known,
 * so an offset left unpatched reads as null. The bytes from buildAnimationBlock() go into a
 * material's animation member, and MrlFile::build() then lays out the header, the texture records,
 * the material records and each material's data in that order. Input is hardly checked, which lets
 * a test produce odd files, but counts too large for their bit fields spill into the neighbouring
 * ones.
 */
#pragma once

// Writers of material animation blocks and "mrl" images for the material tests and the fuzz corpus,
// written from the file layout: little-endian words, offsets from the start of the file (animation
// offsets from the start of their block).

#include "port/sys/types.h"

#include <bit>
#include <cstring>
#include <string>
#include <vector>

namespace mrltest {

inline u32 floatBits(f32 value) {
    return std::bit_cast<u32>(value);
}

// A growing buffer whose words are copied in the host's byte order, so the little-endian layout
// relies on a little-endian host.
class ByteImage {
public:
    u32 size() const { return static_cast<u32>(bytes.size()); }
    // Returns the position of the new word, so that a caller can write a placeholder and patch it
    // later.
    u32 word(u32 value) {
        const u32 at = size();
        bytes.resize(at + 4);
        std::memcpy(bytes.data() + at, &value, 4);
        return at;
    }
    // Overwrites in place without growing or checking: all four bytes at this position must
    // already have been written.
    void patch(u32 at, u32 value) { std::memcpy(bytes.data() + at, &value, 4); }
    // Pads with zeros up to the next multiple: size 28 aligned to 16 becomes 32, and a size
    // already on the boundary is unchanged. The boundary must not be zero.
    void align(u32 to) {
        while (size() % to != 0)
            bytes.push_back(0);
    }
    void append(const std::vector<u8>& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }
    std::vector<u8> bytes;
};

// ---- animation blocks ----

struct AnimTrack {
    u32 target = 0;
    u32 kind = 0;
    u32 interpolation = 0;
    u32 descriptor = 0;                 // written for kinds other than 3 and 5
    std::vector<std::vector<u32>> keys; // the words of each key (the frame first, but kind 4)
};

struct AnimDef {
    bool present = true;
    u32 length = 100;
    bool loop = false;
    bool autoStart = false;
    std::vector<u32> touched;
    std::string name;
    std::vector<AnimTrack> tracks;
    // May be shorter than tracks; positions beyond its end count as not dropped.
    std::vector<bool> dropTrack; // a null track offset at that position
};

u32 crcOfName(const std::string& name);

// The block opens with the animation count and one offset slot per animation. With two animations
// the slots are at bytes 4 and 8, and the first animation starts at byte 12.
inline std::vector<u8> buildAnimationBlock(const std::vector<AnimDef>& animations) {
    ByteImage out;
    out.word(static_cast<u32>(animations.size()));
    std::vector<u32> slots;
    for (size_t i = 0; i < animations.size(); ++i)
        slots.push_back(out.word(0));
    for (size_t a = 0; a < animations.size(); ++a) {
        const AnimDef& def = animations[a];
        // An absent animation keeps its zero slot, so the count and the indices of later
        // animations do not shift.
        if (!def.present)
            continue;
        out.patch(slots[a], out.size());
        const u32 trackCount = static_cast<u32>(def.tracks.size());
        out.word(def.length);
        // Bit 0 is loop, bit 1 auto start, bits 2-17 the track count and bits 18-31 the touched
        // count. A looping animation with two tracks and one touched word gives 1 | 8 | 0x40000 =
        // 0x40009.
        out.word((def.loop ? 1u : 0u) | (def.autoStart ? 2u : 0u) | (trackCount << 2) |
                 (static_cast<u32>(def.touched.size()) << 18));
        // Stays zero when nothing is touched; otherwise it is patched after the track slots have
        // been reserved.
        const u32 touchedAt = out.word(0);
        out.word(crcOfName(def.name));
        std::vector<u32> trackSlots;
        for (u32 t = 0; t < trackCount; ++t)
            trackSlots.push_back(out.word(0));
        if (!def.touched.empty()) {
            out.patch(touchedAt, out.size());
            for (u32 h : def.touched)
                out.word(h);
        }
        for (u32 t = 0; t < trackCount; ++t) {
            // The dropped track is still in the track count; only its offset stays zero and its
            // data is left out.
            if (t < def.dropTrack.size() && def.dropTrack[t])
                continue;
            const AnimTrack& track = def.tracks[t];
            out.patch(trackSlots[t], out.size());
            out.word(track.target);
            // Kind in bits 0-3, interpolation in bits 4-7, key count from bit 8: kind 1,
            // interpolation 2 and three keys give 0x321.
            out.word((track.kind & 0xFu) | ((track.interpolation & 0xFu) << 4) |
                     (static_cast<u32>(track.keys.size()) << 8));
            // For kinds 3 and 5 the keys start 8 bytes into the track, for other kinds 12.
            if (track.kind != 3 && track.kind != 5)
                out.word(track.descriptor);
            for (const auto& key : track.keys)
                for (u32 w : key)
                    out.word(w);
        }
    }
    return out.bytes;
}

// ---- "mrl" images ----

struct MrlTexture {
    // Selects what build() writes: a non-zero class stores only the path, while zero stores the
    // ramp fields and curves and ignores the path.
    u32 classId = 0; // 0: a generated ramp
    std::string path;
    u32 rampKind = 0;
    u32 format = 14;
    u32 width = 8;
    u32 levels = 1;
    f32 from = 0.0f;
    f32 to = 1.0f;
    f32 parameter = 0.0f;
    u16 curvePos[8] = {};
    u16 curveVal[8] = {};
};

struct MrlParam {
    u32 kind = 0;
    u32 word1 = 0;
    u32 handle = 0;
    u32 carried = 0; // head bits 4-19
};

struct MrlMaterial {
    u32 classId = 0;
    std::string name;
    u32 blend = 0;
    u32 depthStencil = 0;
    u32 rasterizer = 0;
    // build() replaces the low 12 bits with the number of params, so values set there are lost.
    u32 word24 = 0x80000000u; // entry count is filled in; fog on
    u32 word28 = 11u << 24;   // default pass 11
    f32 blendFactor[4] = {0, 0, 0, 1};
    std::vector<MrlParam> params;
    // Value data after the entries; kind-1 entries name offsets from the entries' start, which
    // valueOffset() gives for a position in this data.
    std::vector<u8> values;
    std::vector<u8> animation;

    // Twelve bytes per entry, rounded up to 16: three params take 36 bytes and give 48.
    u32 entryBytes() const { return (static_cast<u32>(params.size()) * 12 + 15) & ~15u; }
    // Depends on the current number of params, so add them all before asking for offsets. Going
    // from one param to two moves the values from 16 to 32 and makes earlier results stale.
    u32 valueOffset(u32 at) const { return entryBytes() + at; }
    // Appends floats at a 16-byte boundary of the value data; the offset for a kind-1 entry.
    u32 addBlock(const std::vector<f32>& floats) {
        // Pads the previous block first: after a block of three floats (12 bytes) the next one
        // starts at 16.
        while (values.size() % 16 != 0)
            values.push_back(0);
        const u32 at = static_cast<u32>(values.size());
        values.resize(at + floats.size() * 4);
        std::memcpy(values.data() + at, floats.data(), floats.size() * 4);
        return valueOffset(at);
    }
};

struct MrlFile {
    u32 magic = 0x004C524D;
    u32 version = 32;
    u32 packageVersion = 0;
    std::vector<MrlTexture> textures;
    std::vector<MrlMaterial> materials;

    // Writes the fixed-size records first and the variable data after them, patching sizes and
    // offsets into the records on a second pass over the materials.
    std::vector<u8> build() const {
        ByteImage out;
        out.word(magic);
        out.word(version);
        out.word(static_cast<u32>(materials.size()));
        out.word(static_cast<u32>(textures.size()));
        out.word(packageVersion);
        const u32 textureTableAt = out.word(0);
        const u32 materialTableAt = out.word(0);
        // Seven header words take 28 bytes, so the first table starts at 32.
        out.align(16);
        if (!textures.empty())
            out.patch(textureTableAt, out.size());
        for (const MrlTexture& texture : textures) {
            const u32 at = out.size();
            // The resize zero-fills the 76-byte record, which leaves bytes 4-11 zero and ends a
            // short path with a null.
            out.bytes.resize(at + 76);
            std::memcpy(out.bytes.data() + at, &texture.classId, 4);
            if (texture.classId != 0) {
                // The path field runs from byte 12 to 75; copying at most 63 bytes keeps its last
                // byte as the terminator.
                std::memcpy(out.bytes.data() + at + 12, texture.path.data(),
                            std::min<size_t>(texture.path.size(), 63));
            } else {
                // These eight words fill bytes 12-43, and the two 16-byte curves after them
                // complete the 76 bytes.
                const u32 words[] = {texture.rampKind,
                                     texture.format,
                                     texture.width,
                                     texture.levels,
                                     floatBits(texture.from),
                                     floatBits(texture.to),
                                     floatBits(texture.parameter),
                                     0};
                std::memcpy(out.bytes.data() + at + 12, words, sizeof words);
                std::memcpy(out.bytes.data() + at + 44, texture.curvePos, 16);
                std::memcpy(out.bytes.data() + at + 60, texture.curveVal, 16);
            }
        }
        out.align(16);
        if (!materials.empty())
            out.patch(materialTableAt, out.size());
        std::vector<u32> blocks;
        for (const MrlMaterial& material : materials) {
            // Remembers where each 60-byte record begins; the second pass patches its data size at
            // +8, entries at +52 and animation at +56.
            blocks.push_back(out.size());
            out.word(material.classId);
            out.word(crcOfName(material.name));
            out.word(0); // data size
            out.word(material.blend);
            out.word(material.depthStencil);
            out.word(material.rasterizer);
            out.word((material.word24 & ~0xFFFu) | static_cast<u32>(material.params.size()));
            out.word(material.word28);
            for (f32 f : material.blendFactor)
                out.word(floatBits(f));
            out.word(0);
            out.word(0); // entries
            out.word(0); // animation
        }
        for (size_t m = 0; m < materials.size(); ++m) {
            const MrlMaterial& material = materials[m];
            out.align(16);
            const u32 entries = out.size();
            for (const MrlParam& p : material.params) {
                out.word((p.kind & 0xFu) | ((p.carried & 0xFFFFu) << 4));
                out.word(p.word1);
                out.word(p.handle);
            }
            // Since the entries start on a 16-byte boundary, this padding matches entryBytes(),
            // and so the offsets from valueOffset() land on the values.
            out.align(16);
            out.append(material.values);
            // Covers the entries, their padding and the values, but not the animation: three
            // params and 20 value bytes give 48 + 20 = 68.
            const u32 dataSize = out.size() - entries;
            out.patch(blocks[m] + 8, dataSize);
            // A material with neither params nor values stores a null offset rather than the
            // position where its data would have been.
            out.patch(blocks[m] + 52, material.params.empty() && material.values.empty() ? 0 : entries);
            if (!material.animation.empty()) {
                out.align(4);
                out.patch(blocks[m] + 56, out.size());
                out.append(material.animation);
            }
        }
        return out.bytes;
    }
};

} // namespace mrltest

#include "engine/app/draw_resource.h"

#include <memory>

namespace mrltest {
// A GPU-side object whose reference the test holds.
struct ReleaseResource {
    void operator()(nDraw::Resource* resource) const { resource->release(); }
};
// Gives up one reference through release() when it goes, instead of deleting an object that others
// may still hold.
template <typename T> using Held = std::unique_ptr<T, ReleaseResource>;
// The common block's slot (its handle's index).
inline constexpr u32 kCommonSlot = 0x6C8011F8u & 0xFFF;
} // namespace mrltest

// No length is passed on, so a name with an embedded null is hashed only up to it. The result is
// stored as returned, with no final inversion here.
inline u32 mrltest::crcOfName(const std::string& name) {
    return crc32Update(name.c_str(), 0xFFFFFFFFu);
}
