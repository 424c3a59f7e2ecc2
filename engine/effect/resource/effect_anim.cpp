#include "engine/effect/resource/effect_anim.h"

#include "engine/core/stream/dv_stream.h"

DV_DEFINE_CLASS(rEffectAnim)

rEffectAnim::rEffectAnim() {
    mAttr = kAttr;
}

rEffectAnim::~rEffectAnim() {
    freeBody();
}

void rEffectAnim::freeBody() {
    freeEffectBlock(&sDTI, mpBody);
    mpBody = nullptr;
    mBodySize = 0;
}

bool rEffectAnim::load(DvStream* stream) {
    freeBody();
    mInfoBits = 0;
    mInfoFlag = 0;
    const EffectFileImage file(stream);
    EffectAnimFileHeader header;
    if (!file.loaded() || !file.bytes().read(0, &header))
        return false;
    if (header.mMagic != kEffectAnimMagic || header.mVersion != kEffectAnimVersion)
        return false;
    // The header's size is taken only when the file really holds that many bytes.
    const u8* source = file.bytes().span(sizeof header, header.mBodySize);
    if (!source || header.mBodySize == 0)
        return false;
    mpBody = allocateEffectBlock(&sDTI, header.mBodySize);
    if (!mpBody)
        return false;
    mBodySize = header.mBodySize;
    mInfoBits = header.mInfo & 0xFFFFFFu;
    mInfoFlag = (header.mInfo >> 24) != 0 ? 1 : 0;
    std::memcpy(mpBody, source, mBodySize);
    return true;
}

bool rEffectAnim::save(DvStream* stream) {
    if (!mpBody || mBodySize > 0xFFFFFFFFu - sizeof(EffectAnimFileHeader))
        return false;
    const u32 total = sizeof(EffectAnimFileHeader) + mBodySize;
    EffectScratch file(total);
    if (!file.bytes())
        return false;
    const EffectAnimFileHeader header{kEffectAnimMagic, kEffectAnimVersion, mBodySize,
                                      mInfoBits | (mInfoFlag ? 1u : 0u) << 24};
    std::memcpy(file.bytes(), &header, sizeof header);
    std::memcpy(file.bytes() + sizeof header, mpBody, mBodySize);
    return writeAll(stream, file.bytes(), total);
}

void rEffectAnim::unload() {
    freeBody();
    mInfoBits = 0;
    mInfoFlag = 0;
    mAttr = kAttr;
}
