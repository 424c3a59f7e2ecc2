/*
 * Keeps one effect animation as a single body block with 24 info bits and a flag. The object owns
 * the block that loadEffectBody() returns, and load(), unload() and the destructor give it back
 * through freeBody().
 */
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
    EffectAnimFileHeader header;
    mpBody = loadEffectBody(stream, &sDTI, kEffectAnimMagic, kEffectAnimVersion, header);
    if (!mpBody)
        return false;
    mBodySize = header.mBodySize;
    mInfoBits = header.mInfo & 0xFFFFFFu;
    // Any non-zero top byte becomes 1: mInfo 0x05000012 keeps bits 0x12 and flag 1, and save()
    // writes 0x01000012.
    mInfoFlag = (header.mInfo >> 24) != 0 ? 1 : 0;
    return true;
}

bool rEffectAnim::save(DvStream* stream) {
    const EffectAnimFileHeader header{kEffectAnimMagic, kEffectAnimVersion, mBodySize,
                                      mInfoBits | (mInfoFlag ? 1u : 0u) << 24};
    return saveEffectFile(stream, header, mpBody, mBodySize);
}

void rEffectAnim::unload() {
    freeBody();
    mInfoBits = 0;
    mInfoFlag = 0;
    mAttr = kAttr;
}
