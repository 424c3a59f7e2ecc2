/*
 * Turns a packed animation block into a self-contained, reference-counted copy and plays it on a
 * material's parameters. Building runs in two passes: the first checks the offsets and counts and
 * adds up the size, the second copies into one allocation of that size while replacing source
 * offsets, handles and texture numbers with its own. The views read that copy through offsets from
 * the block start, where 0 means absent. A material holds one animation and four slots, each an
 * animation index and a time in frames. Every update first writes the values for a slot's current
 * time through the material's setters, then advances that time.
 */
#include "engine/render/material/material_animation.h"

#include "engine/render/material/material_local.h"

#include "engine/core/math/curve_types.h"
#include "engine/core/memory/allocator.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/material/material.h"
#include "port/sys/log.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

DV_DEFINE_CLASS(nDraw::Animation)

namespace nDraw {

namespace {

// Words are copied out by memcpy because offsets come from the data and need not be aligned for a
// direct 32-bit read.
u32 readAnimWord(const u8* at) {
    u32 value;
    std::memcpy(&value, at, 4);
    return value;
}

void writeAnimWord(u8* at, u32 value) {
    std::memcpy(at, &value, 4);
}

// Material::update stores generator components in a five-float array and passes them on as one
// vector, so the limit checked at load also keeps that array in bounds.
constexpr u32 kMaxGeneratorComponents = 4;
constexpr u32 kMaxAnimations = 0x7FFF; // slot indices are 16-bit

// One track of the source and where it lands in the copy.
struct TrackPlan {
    // The entry keeps its place even when the track is dropped, so track numbers are the same in
    // source and copy.
    u32 source = 0; // offset in the source, 0 for none or dropped
    u32 bytes = 0;
};
struct AnimationPlan {
    u32 source = 0;
    u32 tracks = 0;
    u32 touched = 0;
    u32 touchedSource = 0;
    std::vector<TrackPlan> trackPlans;
};

// The size of the track at `offset` in the source; 0 when it leaves the source or is malformed.
u64 trackBytes(const MaterialAnimationSource& source, u32 offset) {
    // The sum is formed in 64 bits; in 32 bits an offset near the top of the range would wrap and
    // pass the test. The eight bytes are the target word and the word with kind and key count.
    if (u64{offset} + 8 > source.size)
        return 0;
    const u32 word = readAnimWord(source.data + offset + 4);
    // Bits 0-3 hold the kind and bits 8-31 the key count, so 0x00000302 is a track of kind 2 with
    // three keys.
    const u32 kind = word & 0xFu;
    const u64 keys = word >> 8;
    if (kind == MaterialTrackKind::kGenerator && keys > kMaxGeneratorComponents)
        return 0;
    const u64 bytes = materialTrackHeadBytes(kind) + keys * materialKeyBytes(kind);
    return u64{offset} + bytes <= source.size ? bytes : 0;
}

} // namespace

// ---- views ----

u32 MaterialTrackView::word(u32 at) const {
    return readAnimWord(mpTrack + at);
}
u32 MaterialTrackView::keyWord(u32 i, u32 w) const {
    return readAnimWord(key(i) + 4 * w);
}
f32 MaterialTrackView::keyFloat(u32 i, u32 w) const {
    f32 value;
    std::memcpy(&value, key(i) + 4 * w, 4);
    return value;
}
u32 MaterialAnimationView::word(u32 at) const {
    return readAnimWord(mpAnimation + at);
}
u32 MaterialAnimationView::touched(u32 i) const {
    const u32 list = word(8);
    // The list offset counts from the block start, not from the animation. An absent list or an
    // index past the end gives 0.
    return list != 0 && i < touchedCount() ? readAnimWord(mpBlock + list + 4 * i) : 0;
}
MaterialTrackView MaterialAnimationView::track(u32 i) const {
    if (i >= trackCount())
        return {};
    // The 16-byte animation head is followed by one offset per track. A zero offset becomes an
    // invalid view, which update skips.
    const u32 offset = word(16 + 4 * i);
    return offset != 0 ? MaterialTrackView(mpBlock + offset) : MaterialTrackView();
}

// ---- the copy ----

Animation::~Animation() {
    // Releases one reference per stored key, so a texture used by several keys is released as
    // often as build acquired it. Build can also leave null entries here, and deletes a half-built
    // object through this path, hence the null tests.
    for (u32 i = 0; i < mTextureCount; ++i)
        if (mpTextures[i] != nullptr)
            mpTextures[i]->release();
    DvAllocator* allocator = getClassAllocator(&sDTI);
    if (mpTextures != nullptr)
        allocator->free(mpTextures);
    if (mpBlock != nullptr)
        allocator->free(mpBlock);
}

namespace {

// Checks every offset and count of the block and sizes its copy; false (logged) when refused.
bool planAnimationBlock(const MaterialAnimationSource& source, const char* who,
                        std::vector<AnimationPlan>& plans, u64& total, u64& textureKeys) {
    auto refuse = [&](const char* why) {
        PORT_LOG_WARNING("render", "%s: animation block refused: %s", who, why);
        return false;
    };
    if (source.data == nullptr || source.size < 4)
        return refuse("no animation count");
    const u32 count = readAnimWord(source.data);
    if (count > kMaxAnimations || 4 + u64{count} * 4 > source.size)
        return refuse("the animation table leaves the file");
    plans.assign(count, AnimationPlan{});
    total = 4 + u64{count} * 4;
    textureKeys = 0;
    for (u32 a = 0; a < count; ++a) {
        AnimationPlan& plan = plans[a];
        plan.source = readAnimWord(source.data + 4 + 4 * a);
        // A zero offset is an empty animation: it keeps its index, adds nothing to the size and
        // stays 0 in the copy.
        if (plan.source == 0)
            continue;
        if (u64{plan.source} + 16 > source.size)
            return refuse("an animation leaves the file");
        const u32 word = readAnimWord(source.data + plan.source + 4);
        // Bits 2-17 are the track count and bits 18-31 the touched count. The word 0x000C0008
        // gives 2 tracks and 3 touched parameters, which take 16 + 8 + 12 = 36 bytes before the
        // track data.
        plan.tracks = (word >> 2) & 0xFFFFu;
        plan.touched = word >> 18;
        plan.touchedSource = readAnimWord(source.data + plan.source + 8);
        if (u64{plan.source} + 16 + u64{plan.tracks} * 4 > source.size)
            return refuse("a track table leaves the file");
        if (plan.touched > 0 &&
            (plan.touchedSource == 0 || u64{plan.touchedSource} + u64{plan.touched} * 4 > source.size))
            return refuse("a touched-parameter list leaves the file");
        total += 16 + 4 * u64{plan.tracks} + 4 * u64{plan.touched};
        plan.trackPlans.resize(plan.tracks);
        for (u32 t = 0; t < plan.tracks; ++t) {
            const u32 offset = readAnimWord(source.data + plan.source + 16 + 4 * t);
            if (offset == 0)
                continue;
            // Tracks that share one source offset are counted and copied once each, so the total
            // can exceed the size of the source.
            const u64 bytes = trackBytes(source, offset);
            if (bytes == 0)
                return refuse("a track leaves the file");
            // The bounds test above still applies to these kinds. A skipped track leaves its plan
            // at source 0, which build writes as offset 0.
            const u32 trackWord = readAnimWord(source.data + offset + 4);
            if ((trackWord & 0x8u) != 0)
                continue; // kinds 8-15 are not copied
            // Each key of a texture track needs its own place in the texture table, even when the
            // same texture number occurs twice.
            if ((trackWord & 0xFu) == MaterialTrackKind::kTexture)
                textureKeys += trackWord >> 8;
            plan.trackPlans[t] = TrackPlan{offset, static_cast<u32>(bytes)};
            total += bytes;
        }
    }
    // These limits make the later casts to 32 bits lossless: even 0xFFFFFF eight-byte pointers
    // come to about 128 MiB.
    if (total > 0x7FFFFFFFu || textureKeys > 0xFFFFFFu)
        return refuse("the block is too large");
    return true;
}

} // namespace

// Runs only the planning pass, with the same refusals and log lines as build but without making an
// animation.
bool Animation::check(const MaterialAnimationSource& source, const char* who) {
    std::vector<AnimationPlan> plans;
    u64 total = 0, textureKeys = 0;
    return planAnimationBlock(source, who, plans, total, textureKeys);
}

// Returns null when the block is refused or memory runs out. Otherwise the copy refers to nothing
// in the source data, only to the textures it holds.
Animation* Animation::build(const MaterialAnimationSource& source, const char* who) {
    std::vector<AnimationPlan> plans;
    u64 total = 0, textureKeys = 0;
    if (!planAnimationBlock(source, who, plans, total, textureKeys))
        return nullptr;
    const u32 count = static_cast<u32>(plans.size());

    Animation* animation = new Animation();
    if (animation == nullptr)
        return nullptr;
    DvAllocator* allocator = getClassAllocator(&sDTI);
    animation->mBlockSize = static_cast<u32>(total);
    animation->mpBlock = static_cast<u8*>(allocator->allocate(animation->mBlockSize, 16));
    if (textureKeys > 0)
        animation->mpTextures =
            static_cast<Texture**>(allocator->allocate(static_cast<u32>(textureKeys) * sizeof(Texture*), 16));
    if (animation->mpBlock == nullptr || (textureKeys > 0 && animation->mpTextures == nullptr)) {
        delete animation;
        return nullptr;
    }
    // Without a resolver the handles are kept as they are. Targets, touched parameters and the
    // values of state keys go through it; other key values do not.
    auto resolve = [&](u32 handle) {
        return source.resolveHandle != nullptr ? source.resolveHandle(source.user, handle) : handle;
    };

    u8* out = animation->mpBlock;
    // Zeroing the block first gives empty animations their offset 0 without a separate write.
    std::memset(out, 0, animation->mBlockSize);
    writeAnimWord(out, count);
    // The write position, relative to the block start. It is also the value stored as an offset,
    // so it must advance by the same sizes the plan added up.
    u32 at = 4 + 4 * count;
    for (u32 a = 0; a < count; ++a) {
        const AnimationPlan& plan = plans[a];
        if (plan.source == 0)
            continue;
        writeAnimWord(out + 4 + 4 * a, at);
        u8* head = out + at;
        // The head is copied whole, then its touched-list offset at byte 8 is replaced, because
        // the copied value still points into the source.
        std::memcpy(head, source.data + plan.source, 16);
        at += 16 + 4 * plan.tracks;
        if (plan.touched > 0) {
            writeAnimWord(head + 8, at);
            for (u32 h = 0; h < plan.touched; ++h)
                writeAnimWord(out + at + 4 * h,
                              resolve(readAnimWord(source.data + plan.touchedSource + 4 * h)));
            at += 4 * plan.touched;
        } else {
            writeAnimWord(head + 8, 0);
        }
        for (u32 t = 0; t < plan.tracks; ++t) {
            const TrackPlan& track = plan.trackPlans[t];
            writeAnimWord(head + 16 + 4 * t, track.source != 0 ? at : 0);
            if (track.source == 0)
                continue;
            u8* copy = out + at;
            std::memcpy(copy, source.data + track.source, track.bytes);
            // The first word of a track is the handle of the parameter it drives.
            writeAnimWord(copy, resolve(readAnimWord(copy)));
            const u32 word = readAnimWord(copy + 4);
            const u32 kind = word & 0xFu;
            const u32 keys = word >> 8;
            const u32 keyAt = materialTrackHeadBytes(kind);
            for (u32 k = 0; k < keys; ++k) {
                // Skips the key's first word, its frame number, to reach the value.
                u8* value = copy + keyAt + k * materialKeyBytes(kind) + 4;
                if (kind == MaterialTrackKind::kState) {
                    writeAnimWord(value, resolve(readAnimWord(value)));
                } else if (kind == MaterialTrackKind::kTexture) {
                    const u32 number = readAnimWord(value);
                    Texture* texture =
                        source.texture != nullptr ? source.texture(source.user, number) : nullptr;
                    if (texture != nullptr)
                        texture->tryAddRef();
                    // The count rises with each entry written, so the destructor never reads an
                    // unwritten one. A texture that was not found still takes a place, as null.
                    animation->mpTextures[animation->mTextureCount++] = texture;
                    // The key now holds a number counted from 1 in this animation's own table: the
                    // first texture key stores 1, the second 2. Animation::texture subtracts the 1
                    // again and returns null for 0.
                    writeAnimWord(value, animation->mTextureCount);
                }
            }
            at += track.bytes;
        }
    }
    return animation;
}

// Compares name checksums, and the first match wins. The -1 for no match can be passed straight to
// Material::playAnimation, which then leaves the slot idle.
s32 Animation::findAnimation(const char* name) const {
    const u32 crc = crc32Update(name, 0xFFFFFFFFu);
    for (u32 i = 0; i < animationCount(); ++i) {
        const MaterialAnimationView view = animationAt(i);
        if (view.valid() && view.nameCrc() == crc)
            return static_cast<s32>(i);
    }
    return -1;
}

u32 Animation::animationCount() const {
    return mpBlock != nullptr ? readAnimWord(mpBlock) : 0;
}

MaterialAnimationView Animation::animationAt(u32 index) const {
    if (index >= animationCount())
        return {};
    const u32 offset = readAnimWord(mpBlock + 4 + 4 * index);
    return offset != 0 ? MaterialAnimationView(mpBlock, mpBlock + offset) : MaterialAnimationView();
}

Texture* Animation::texture(u32 number) const {
    return number >= 1 && number <= mTextureCount ? mpTextures[number - 1] : nullptr;
}

// ---- the material's slots ----

void Material::setAnimation(Animation* animation) {
    // The new reference is taken before the old one is released, so setting the animation that is
    // already held cannot destroy it in between. The slots are reset afterwards because their
    // indices refer to the previous block.
    if (animation != nullptr)
        animation->tryAddRef();
    if (mpAnimation != nullptr)
        mpAnimation->release();
    mpAnimation = animation;
    resetAnimationSlots();
}

void Material::resetAnimationSlots() {
    for (AnimationSlot& slot : mSlots)
        slot = AnimationSlot{};
    if (mpAnimation == nullptr)
        return;
    u32 next = 0;
    // Self-starting animations fill the slots in index order. Once the four slots are taken, the
    // rest are not started.
    for (u32 i = 0; i < mpAnimation->animationCount() && next < kAnimationSlots; ++i) {
        const MaterialAnimationView view = mpAnimation->animationAt(i);
        if (view.valid() && view.startsAutomatically())
            mSlots[next++] = AnimationSlot{static_cast<s16>(i), 0, 0.0f};
    }
}

void Material::playAnimation(u32 slot, s16 index) {
    if (slot >= kAnimationSlots)
        return;
    // Playback restarts at frame 0. An index past the last animation is stored as given; update
    // finds no valid view for it and skips the slot.
    mSlots[slot] = AnimationSlot{index < 0 ? s16{-1} : index, 0, 0.0f};
}

void Material::setAnimationTime(u32 slot, f32 time) {
    // The time is stored without a range check. The next update shows exactly this time and wraps
    // or clamps only the time that follows.
    if (slot < kAnimationSlots)
        mSlots[slot].mTime = time;
}

namespace {

struct AnimKey {
    f32 frame = 0.0f;
    f32 value[5] = {};
};

// Key i of a keyed track with n components, its frame shifted by `shift`.
AnimKey keyOf(const MaterialTrackView& track, u32 i, u32 n, f32 shift) {
    AnimKey key;
    // Frames are stored as integers. The shift places a wrapped key outside the loop: with length
    // 30, key 0 at frame 0 becomes the key at frame 30 when shifted by +30.
    key.frame = static_cast<f32>(track.keyWord(i, 0)) + shift;
    for (u32 c = 0; c < n; ++c)
        key.value[c] = track.keyFloat(i, 1 + c);
    return key;
}

// The interpolated components of a keyed track at time t (frame f for the key search).
void interpolateTrack(const MaterialTrackView& track, f32 t, f32 length, u32 n, f32 out[5]) {
    const u32 count = track.keyCount();
    const f32 f = std::nearbyint(t);
    u32 i = 0;
    // The last key at or before f wins, which relies on keys being stored in ascending frame
    // order. Before the first key the index stays 0.
    for (u32 k = 0; k < count; ++k)
        if (static_cast<f32>(track.keyWord(k, 0)) <= f)
            i = k;
    const u32 mode = track.interpolation();
    const bool wraps = mode == 3 || mode == 4;
    const AnimKey k0 = keyOf(track, i, n, 0.0f);
    bool hasNext = i + 1 < count;
    AnimKey k1;
    if (hasNext)
        k1 = keyOf(track, i + 1, n, 0.0f);
    else if (wraps && count > 0) {
        k1 = keyOf(track, 0, n, length);
        hasNext = true;
    }
    if (mode == 0 || !hasNext) {
        // Copies all five components whatever n is, so out must have room for five. Modes that do
        // not wrap end here after their last key and hold its value.
        std::memcpy(out, k0.value, sizeof k0.value);
        return;
    }
    const f32 d = k1.frame - k0.frame;
    // A wrapped first key can fall on the last key's frame, for example keys at 0 and 30 with
    // length 30. The distance is then 0, and s = 0 yields the current key instead of a division by
    // zero.
    const f32 s = d != 0.0f ? (t - k0.frame) / d : 0.0f;
    if (mode == 2 || mode == 4) {
        bool hasPrev = i > 0;
        AnimKey kp;
        if (hasPrev)
            kp = keyOf(track, i - 1, n, 0.0f);
        else if (mode == 4 && count > 0) {
            // Before the first key of a wrapping track lies the last key, moved one length back.
            kp = keyOf(track, count - 1, n, -length);
            hasPrev = true;
        }
        // A neighbour on the same frame would cause a division by zero below, so it counts as
        // absent and the tangent falls back to the plain difference p1 - p0.
        hasPrev = hasPrev && k0.frame - kp.frame != 0.0f;
        // The key after the next one; mode 4 wraps past the last key.
        bool hasFollow = i + 2 < count;
        AnimKey k2;
        if (hasFollow) {
            k2 = keyOf(track, i + 2, n, 0.0f);
        } else if (mode == 4 && i + 1 < count) {
            k2 = keyOf(track, 0, n, length);
            hasFollow = true;
        } else if (mode == 4 && count > 1) {
            k2 = keyOf(track, 1, n, length);
            hasFollow = true;
        }
        hasFollow = hasFollow && k2.frame - k1.frame != 0.0f;
        const f32 s2 = s * s;
        const f32 s3 = s2 * s;
        for (u32 c = 0; c < n; ++c) {
            const f32 p0 = k0.value[c];
            const f32 p1 = k1.value[c];
            f32 m0 = p1 - p0;
            if (hasPrev) {
                // Keys may be unevenly spaced, so the previous value is first moved along its line
                // to d frames before k0. With kp = 0 at frame 0, k0 = 2 at frame 20 and p1 = 4 at
                // frame 30, d is 10, q0 is 1 and m0 is (4 - 1) / 2 = 1.5.
                const f32 q0 = kp.value[c] + (p0 - kp.value[c]) * (1.0f - d / (k0.frame - kp.frame));
                m0 = (p1 - q0) / 2.0f;
            }
            f32 m1 = p1 - p0;
            if (hasFollow) {
                // The same correction on the far side: the following value is moved along its line
                // to d frames after k1.
                const f32 q1 = p1 + (k2.value[c] - p1) * (d / (k2.frame - k1.frame));
                m1 = (q1 - p0) / 2.0f;
            }
            // Cubic Hermite polynomial with end values p0, p1 and tangents m0, m1 per segment; s =
            // 0 gives p0 and s = 1 gives p1.
            out[c] = (2 * p0 - 2 * p1 + m0 + m1) * s3 + (3 * p1 - 3 * p0 - 2 * m0 - m1) * s2 + m0 * s + p0;
        }
        return;
    }
    for (u32 c = 0; c < n; ++c)
        out[c] = k0.value[c] + (k1.value[c] - k0.value[c]) * s;
}

// The value of one kind-4 generator at time t.
f32 generatorValue(const MaterialTrackView& track, u32 component, f32 t) {
    // The mode word packs the curve shape in bits 0-3, the phase mode in bits 4-7 and the period
    // in frames from bit 8 up. A period of 0 leaves x at 0.
    const u32 mode = track.keyWord(component, 0);
    const f32 from = track.keyFloat(component, 1);
    const f32 to = track.keyFloat(component, 2);
    const f32 parameter = track.keyFloat(component, 3);
    const u32 period = mode >> 8;
    f32 x = 0.0f;
    if (period != 0) {
        const f32 p = static_cast<f32>(period);
        const f32 phase = std::fmod(t, p);
        const u32 phaseMode = (mode >> 4) & 0xFu;
        if (phaseMode == 0) {
            x = phase / p;
        } else if (phaseMode == 2) {
            x = 1.0f - phase / p;
        } else {
            // Rises and falls in whole frames: with period 60, h is 30, so frame 15 gives 0.5,
            // frame 30 gives 1 and frame 45 gives 0.5 again. Period 1 makes h zero, and x stays 0.
            const u32 h = period / 2;
            const f32 r = std::trunc(phase);
            if (h != 0)
                x = r > static_cast<f32>(h) ? 1.0f - (r - static_cast<f32>(h)) / static_cast<f32>(h)
                                            : r / static_cast<f32>(h);
        }
    }
    switch (mode & 0xFu) {
    case 1:
        return from + (to - from) * x;
    case 2:
        return from + (to - from) * std::pow(x, parameter);
    case 3:
        // The parameter is the number of waves per period. The sine is mapped from -1..1 to 0..1,
        // so x = 0 gives the midpoint between the two ends; with parameter 1, x = 0.25 gives the
        // upper end.
        return from + (to - from) * (std::sin(2.0f * std::numbers::pi_v<f32> * parameter * x) + 1.0f) / 2.0f;
    case 4: {
        HermiteCurve curve;
        for (u32 k = 0; k < 8; ++k) {
            // The eight positions are words 4-11 of the key and the eight values words 12-19.
            curve.pos[k] = track.keyFloat(component, 4 + k);
            curve.val[k] = track.keyFloat(component, 12 + k);
        }
        return from + (to - from) * curve.evaluate(x);
    }
    default:
        return from;
    }
}

// The key a step track shows at frame f.
u32 stepKey(const MaterialTrackView& track, f32 f) {
    u32 i = 0;
    for (u32 k = 0; k < track.keyCount(); ++k)
        if (static_cast<f32>(track.keyWord(k, 0)) <= f)
            i = k;
    return i;
}

// The 2 x 4 texture-coordinate matrix of offset u, v, scale u, v and rotation r.
void makeUVTransform(u32 kind, const f32 v[5], f32 out[8]) {
    const f32 ou = v[0], ov = v[1], su = v[2], sv = v[3], r = v[4];
    if (r == 0.0f) {
        const f32 m[8] = {su, 0, 0, ou, 0, sv, 0, ov};
        std::memcpy(out, m, sizeof m);
        return;
    }
    const f32 c = std::cos(r), s = std::sin(r);
    if (kind == MaterialTrackKind::kUVCentre) {
        // Scales first, then rotates about the point (0.5, 0.5), then adds the offset.
        const f32 m[8] = {c * su, -s * sv, 0, 0.5f * s - 0.5f * c + 0.5f + ou,
                          s * su, c * sv,  0, 0.5f - 0.5f * c - 0.5f * s + ov};
        std::memcpy(out, m, sizeof m);
    } else {
        // Here the offset is the pivot: it is subtracted, the result is rotated and then scaled,
        // and the offset is added back.
        const f32 m[8] = {c * su, -s * su, 0, su * (s * ov - c * ou) + ou,
                          s * sv, c * sv,  0, -sv * (s * ou + c * ov) + ov};
        std::memcpy(out, m, sizeof m);
    }
}

// Two rows of four at the descriptor's word offset.
u32 twoByFour(u32 descriptor) {
    // Keeps only the word offset in bits 12-21 and forces the shape. Word offset 8, stored as
    // 0x8000, becomes 0x8D00.
    return (descriptor & 0x3FF000u) | makeMemberDescriptor(0, 2, 4);
}

} // namespace

void Material::update(f32 step) {
    if (mpAnimation == nullptr)
        return;
    // Slots are applied in order, so when two of them drive the same parameter the later slot
    // writes last.
    for (AnimationSlot& slot : mSlots) {
        if (slot.mIndex < 0)
            continue;
        const MaterialAnimationView animation = mpAnimation->animationAt(static_cast<u32>(slot.mIndex));
        if (!animation.valid())
            continue;
        const f32 t = slot.mTime;
        const f32 length = static_cast<f32>(animation.length());
        // Step tracks choose their key by the rounded frame, so at time 9.6 a key at frame 10
        // already shows. Interpolated tracks and generators are given the unrounded time as well.
        const f32 f = std::nearbyint(t);
        for (u32 i = 0; i < animation.trackCount(); ++i) {
            const MaterialTrackView track = animation.track(i);
            if (!track.valid() || track.keyCount() == 0)
                continue;
            const u32 target = track.target();
            const u32 descriptor = track.descriptor();
            f32 values[5] = {};
            switch (track.kind()) {
            case MaterialTrackKind::kFloat:
                interpolateTrack(track, t, length, 1, values);
                setParameterFloat(target, descriptor, values[0]);
                break;
            case MaterialTrackKind::kVector:
                interpolateTrack(track, t, length, 4, values);
                setParameterVector(target, descriptor, values);
                break;
            case MaterialTrackKind::kUVCentre:
            case MaterialTrackKind::kUVOffset: {
                interpolateTrack(track, t, length, 5, values);
                f32 matrix[8];
                makeUVTransform(track.kind(), values, matrix);
                setParameterMatrix(target, twoByFour(descriptor), matrix);
                break;
            }
            case MaterialTrackKind::kWord:
                setParameterWord(target, descriptor, track.keyWord(stepKey(track, f), 1));
                break;
            case MaterialTrackKind::kTexture:
                setTexture(target, mpAnimation->texture(track.keyWord(stepKey(track, f), 1)));
                break;
            case MaterialTrackKind::kState:
                setStateParameter(target, track.keyWord(stepKey(track, f), 1));
                break;
            case MaterialTrackKind::kGenerator: {
                const u32 n = track.keyCount();
                for (u32 c = 0; c < n; ++c)
                    values[c] = generatorValue(track, c, t);
                // Nonzero row bits mean that the target has more than one row. Components 0 and 1
                // are then the u, v offset and 2 and 3 the scale, without rotation; components the
                // track lacks stay 0.
                if ((descriptor & 0x300u) != 0) {
                    const f32 matrix[8] = {values[2], 0, 0, values[0], 0, values[3], 0, values[1]};
                    setParameterMatrix(target, twoByFour(descriptor), matrix);
                } else if (n == 1) {
                    setParameterFloat(target, descriptor, values[0]);
                } else {
                    setParameterVector(target, descriptor, values);
                }
                break;
            }
            default:
                break;
            }
        }
        // With length 30, time 31 becomes 1 in a looping animation and 30 in any other. One that
        // does not loop keeps its slot at the end and goes on writing its final values.
        f32 time = t + mAnimationSpeed * step;
        if (time >= length) {
            time = animation.loops() && length > 0.0f ? std::fmod(time, length) : length;
        } else if (time < 0.0f) {
            if (animation.loops() && length > 0.0f) {
                // Playing backwards reaches this case. The remainder keeps the sign of the time,
                // so -2 with length 30 stays -2 and needs the length added to become 28.
                time = std::fmod(time, length);
                if (time < 0.0f)
                    time += length;
            } else {
                time = 0.0f;
            }
        }
        slot.mTime = time;
    }
}

} // namespace nDraw
