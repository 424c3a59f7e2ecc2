#pragma once

// What the sun's shadow kinds (light-space perspective, stable cascades, uniform) share: a light
// direction that follows an infinite light, one map with the cascades stacked from the top, the
// caster light words, the cascade order of a render and the atlas mapping of the receiver matrices.
// The C++ base below is not a class of the registry: each kind's record names uShadow as its parent.

#include "engine/app/unit/unit_ref.h"
#include "engine/core/math/vector_ops.h"
#include "engine/scene/lighting/shadow.h"
#include "engine/scene/shadow/shadow_kind_hooks.h"

namespace directionalshadow {

// Cascades a map holds at most: a larger cascade count renders (and keeps caster bounds for) four.
inline constexpr u32 kMaxCascades = 4;
// Receiver words.
inline constexpr u32 kLightDirWord = 5;
inline constexpr u32 kSplitWord = 8;
inline constexpr u32 kReferenceWord = 11;
inline constexpr u32 kMatrixWord = 12;
inline constexpr u32 kMatrixWords = 16;

// Clip space of cascade `cascade` of `count` stacked cascades into map coordinates:
// u = (x + w) / 2, v = ((2 cascade + 1) w - y) / (2 count).
Matrix44 atlasMapping(u32 cascade, u32 count);
// Levels of a variance map of `size` texels: one, and one more for each halving above 8.
u32 varianceLevels(u32 size);
// The 16 floats of `m` from `at`.
void putMatrix(f32* at, const Matrix44& m);
// (x, y, z) of `p` x `m` over w; zero when w is 0.
Vector3 transformPoint(const Vector3& p, const Matrix44& m);

} // namespace directionalshadow

class uDirectionalShadow : public uShadow {
public:
    uDirectionalShadow();
    ~uDirectionalShadow() override;

    // Forgets a dead target light; copies the direction of an infinite light while following.
    void lateMove() override;
    // The base's draw, unless the maps or caster states could not be made: then nothing is recorded,
    // not even the shadow block, and the frame is counted.
    void draw(cDraw* ctx) override;
    // The map (cascadeCount() maps stacked), its shared depth-stencil and, for variance maps, the
    // shared blur target; all or none.
    void createMaps() override;
    // The caster light block's words 5-7 (the direction away from the light) and the first caster
    // output.
    void setCasterParameters(cDraw* ctx) override;

    // The cascades the map holds (1 without cascades), at most kMaxCascades.
    virtual u32 cascadeCount() const = 0;
    // The map's level count.
    virtual u32 mapLevels() const { return 1; }
    // The owner name of the shared targets: the kind's class name.
    virtual const char* targetOwner() const = 0;

    // The direction towards the light (expected of unit length).
    Vector4 mLightDir{0.0f, 1.0f, 0.0f, 0.0f};
    // Frames the unit skipped because a map or a caster state could not be made.
    u32 mSkippedFrames = 0;

protected:
    // Whether this frame may render: drawing on and the maps and caster states made.
    bool readyToRender() const;
    // Cascade `cascade` of the map into its band, cleared, all casters.
    void renderCascade(cDraw* ctx, u32 cascade, const Matrix44& view, const Matrix44& projection,
                       s32 cascadeValue);
    // The receivers' pass after the last cascade.
    void finishRender(cDraw* ctx);
    // The filter option's preset for a depth map: the PCF kind's, or the option's own default.
    u32 filterPreset() const;
    // `mLightDir` negated into three words from `at`.
    void putDirectionToLight(f32* at) const;
    // view x projection x atlasMapping(cascade, count) into the receiver's matrix words.
    static void putCascadeMatrix(f32* words, u32 slot, const Matrix44& view, const Matrix44& projection,
                                 u32 cascade, u32 count);
    // The rebuild of the cascade settings' setters.
    void rebuildMaps();

private:
    UnitRef mTargetRef;
    const uLight* mTargetSeen = nullptr;
};
