#pragma once

// The effect animation ("ean"): the texture-pattern table particle and 2D elements animate their
// texture coordinates by, kept as one body. The body begins with 32-byte pattern entries, each
// holding the body offset of its 24-byte frame records.

#include "engine/app/resource/resource.h"
#include "engine/effect/resource/effect_file.h"

#include <cstddef>

inline constexpr u32 kEffectAnimMagic = 0x004E4145; // "EAN" and a zero byte
inline constexpr u32 kEffectAnimVersion = 0x20120224;

struct EffectAnimFileHeader {
    u32 mMagic;
    u32 mVersion;
    u32 mBodySize;
    u32 mInfo; // bits 0-23 the info bits, the top byte the flag
};
static_assert(sizeof(EffectAnimFileHeader) == 16);
static_assert(offsetof(EffectAnimFileHeader, mInfo) == 12);

class rEffectAnim : public cResource {
    DV_DECLARE_CLASS(rEffectAnim)
public:
    static constexpr u32 kAttr = 22;
    static constexpr u32 kPatternSize = 32;
    static constexpr u32 kFrameSize = 24;

    rEffectAnim();
    ~rEffectAnim() override;

    const char* getExt() override { return "ean"; }
    // False, keeping no body, for an empty or short stream, a wrong magic or version, a body of 0
    // bytes or one that runs past the file, and when memory runs out.
    bool load(DvStream* stream) override;
    // False without a body or on a short write.
    bool save(DvStream* stream) override;
    void unload() override;

    // The body behind its bounds check.
    EffectDataView body() const { return EffectDataView(mpBody, mBodySize); }

    u32 mBodySize = 0;
    u32 mInfoBits : 24 = 0;
    u32 mInfoFlag : 8 = 0; // 0 or 1
    u8* mpBody = nullptr;

private:
    void freeBody();
};
