/*
 * Checks that a kind-5 block's named sub-blocks lie inside it, sizes the scroll area behind each
 * record, and steps and blends a particle's animated state. The check has to pass before the
 * offsets are followed, because the accessors here do not repeat it. Scroll offsets, sizes and
 * colours are kept as a previous and a current half: a scroll step writes the current one from the
 * previous, and the lerp methods read between the two without changing them.
 */
#include "engine/effect/kinds/model_particle.h"

#include "engine/effect/particle/key_track.h"

namespace {

constexpr f32 kScrollWrap = 2.0f;

// The span a sub-block at `offset` of `bytes` bytes takes; offset 0 names none and always fits.
bool fitsIn(const EffectDataView& block, u32 offset, u64 bytes) {
    return offset == 0 || block.has(offset, bytes);
}

// The offset moves by the undamped speed first: speed 0.5 with damping 0.5 moves 0.5, then 0.25.
void stepScroll(f32 (&offset)[2][2], u32 c, f32& speed, f32 damping, u32 previous, u32 current) {
    f32& now = offset[current][c];
    now = offset[previous][c] + speed;
    speed *= damping;
    f32& before = offset[previous][c];
    // Both halves move together, so that the draw's interpolation between them never jumps.
    if (now > kScrollWrap && before > kScrollWrap) {
        now -= kScrollWrap;
        before -= kScrollWrap;
    } else if (now < -kScrollWrap && before < -kScrollWrap) {
        now += kScrollWrap;
        before += kScrollWrap;
    }
}

} // namespace

ModelScrollSource ModelParticleBlock::scrollSource(u32 i) const {
    const u32 at = scrollSourcesOffset();
    if (at == 0)
        return ModelScrollSource();
    // The index is not compared with the count here; subBlocksFit() covers only sources below
    // scrollSourceCount().
    return ModelScrollSource(mView.from(at + i * ModelScrollSource::kBytes));
}

u32 ModelParticleBlock::scrollAreaBytes() const {
    if (primaryScrollOffset() == 0)
        return 0;
    return kScrollStateBytes + kScrollStateBytes * scrollSourceCount();
}

bool ModelParticleBlock::subBlocksFit() const {
    // Comes first because the offsets read below are themselves fields of the block.
    if (!mView.has(0, kBlockBytes))
        return false;
    const struct {
        u32 offset;
        u64 bytes;
    } named[] = {
        {drawParamsOffset(), kDrawParamsBytes},
        {directionalFadeOffset(), kDirectionalFadeBytes},
        {colorTrackOffset(), kKeyTrackHeaderBytes},
        {frameTrackOffset(), kKeyTrackHeaderBytes},
        {rotationTrackOffset(), kKeyTrackHeaderBytes},
        {sizeTrackOffset(), kKeyTrackHeaderBytes},
        {primaryScrollOffset(), kPrimaryScrollBytes},
        // The sources are read only with a primary scroll, but a table named is checked whole.
        {scrollSourcesOffset(), u64{ModelScrollSource::kBytes} * scrollSourceCount()},
        {animBlockOffset(), ModelAnimBlock::kBlockBytes},
    };
    for (const auto& n : named) {
        // A table named with zero sources is tested for one byte, so its offset must still lie in
        // the block.
        if (!fitsIn(mView, n.offset, n.bytes == 0 ? 1 : n.bytes))
            return false;
    }
    return true;
}

void ModelScrollEntry::step(u32 previous, u32 current) {
    previous &= 1u;
    current &= 1u;
    if ((mFlags & kSpeedA) != 0)
        stepScroll(mOffset, 0, mSpeedA, mDamping, previous, current);
    if ((mFlags & kSpeedB) != 0)
        stepScroll(mOffset, 1, mSpeedB, mDamping, previous, current);
}

cParticleGenerator::TexScroll* ModelParticle::primaryScroll() {
    if (mPrimaryScrollOffset == 0)
        return nullptr;
    return reinterpret_cast<cParticleGenerator::TexScroll*>(reinterpret_cast<u8*>(this) +
                                                            mPrimaryScrollOffset);
}

const cParticleGenerator::TexScroll* ModelParticle::primaryScroll() const {
    return const_cast<ModelParticle*>(this)->primaryScroll();
}

ModelScrollEntry* ModelParticle::scrollEntry(u32 i) {
    if (mScrollEntriesOffset == 0 || i >= scrollEntryCount())
        return nullptr;
    // The offset counts bytes but i counts entries, so entry 2 lies 64 bytes behind the first.
    return reinterpret_cast<ModelScrollEntry*>(reinterpret_cast<u8*>(this) + mScrollEntriesOffset) + i;
}

const ModelScrollEntry* ModelParticle::scrollEntry(u32 i) const {
    return const_cast<ModelParticle*>(this)->scrollEntry(i);
}

void ModelParticle::setSizeVectors(const Vector4& size, const Vector4& velocity) {
    // Equal halves make the size the same at every t until one half is changed.
    mSize[0] = mSize[1] = {size.x, size.y, size.z, 0.0f};
    mSizeVelocity = {velocity.x, velocity.y, velocity.z, 0.0f};
}

Vector4& ModelParticle::lerpSizeVector(Vector4& out, f32 t) const {
    const Vector4& a = mSize[previousHalf()];
    const Vector4& b = mSize[currentHalf()];
    out = {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z), 0.0f};
    return out;
}

Vector4& ModelParticle::lerpScaledSizeVector(Vector4& out, f32 t) const {
    const u32 prev = previousHalf();
    const u32 cur = currentHalf();
    const f32 ka = mScalarB[prev];
    const f32 kb = mScalarB[cur];
    const Vector4& a = mSize[prev];
    const Vector4& b = mSize[cur];
    // Each end is scaled before blending: size 1 to 2 with scale 1 to 2 gives 2.5 at t 0.5, not
    // 1.5 * 1.5 = 2.25.
    out = {a.x * ka + t * (b.x * kb - a.x * ka), a.y * ka + t * (b.y * kb - a.y * ka),
           a.z * ka + t * (b.z * kb - a.z * ka), 0.0f};
    return out;
}

u32& ModelParticle::lerpModelColor(u32& out, s32 weight) const {
    const u32 from = mColor[previousHalf()];
    const u32 to = mColor[currentHalf()];
    u32 result = 0;
    for (u32 shift = 0; shift < 32; shift += 8) {
        const s32 a = static_cast<s32>((from >> shift) & 0xFFu);
        const s32 b = static_cast<s32>((to >> shift) & 0xFFu);
        // Signed, since a falling channel has a negative difference, and the shift rounds down: 10
        // to 5 at weight 128 gives 10 - 3 = 7. Weight 256 reaches b exactly.
        const s32 c = a + (((b - a) * weight) >> 8);
        result |= (static_cast<u32>(c) & 0xFFu) << shift;
    }
    out = result;
    return out;
}
