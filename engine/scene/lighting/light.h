#pragma once

// The light unit base and the ambient light. A light turns its properties into a 48-float constant
// block and a light function key every frame, and binds both into one of the eight light slots of
// a draw context when an object it reaches is drawn; lights that only add ambient light go into the
// object's harmonics instead. Every light is registered with the scene system from its
// construction to its destruction. The light kinds (infinite, point, spot and the others) derive
// from uLight and fill its operations.

#include "engine/app/unit/unit.h"
#include "engine/core/math/geometry_types.h"
#include "engine/render/scene_system/scene_system.h"

class cDraw;
class rTexture;
class uLight;
using ShaderParamHandle = u32;

// The constants of one light slot, read by the shader straight from the light's memory: floats 0-2
// position, 3 shadow group 0, 4-6 direction, 7 shadow group 1, 8-10 colour, 11 balance + 1, 12-19
// the kind's attenuation and fall-off terms, 20-31 the limit-range rows, 32-47 the kind's matrix.
struct alignas(16) LightConstantBlock {
    f32 f[48] = {};
};
static_assert(sizeof(LightConstantBlock) == 192);
static_assert(alignof(LightConstantBlock) == 16);

// What records a light into the deferred light buffers. The light owns it; it is made once the light
// has a function key, through the factory installed below.
class LightVolume {
public:
    virtual ~LightVolume() = default;
    // Every late move of the light, once the volume exists: whether the light is drawn in the
    // lighting views, and the volume's shape.
    virtual void update(uLight* light) = 0;
    // True when the light is not drawn in the context's view; writes its fade and depth range
    // otherwise.
    virtual bool cull(cDraw* ctx, uLight* light) = 0;
    // Records the light's volume in the pass already selected.
    virtual void draw(cDraw* ctx, uLight* light, bool lightPrepass) = 0;

    // The light's draw: its shadow and parameters, then the prepass and the light pass of the bound
    // scene.
    void drawLight(cDraw* ctx, uLight* light);
    // The kind of volume the light's class draws (the whole screen for a light without a range);
    // null when it cannot be allocated.
    static LightVolume* create(uLight* light);
};
// Null when the light gets no volume.
using LightVolumeFactory = LightVolume* (*)(uLight* light);
// LightVolume::create unless replaced; null makes no volumes. Game thread.
void setLightVolumeFactory(LightVolumeFactory factory);
LightVolumeFactory lightVolumeFactory();

class uLight : public cUnit {
    DV_DECLARE_ABSTRACT_CLASS(uLight)
public:
    // Light word bits.
    static constexpr u32 kAttrMask = 0xFFu;
    static constexpr u32 kShOnly = 1u << 1;              // contributes to approximate lighting only
    static constexpr u32 kNegative = 1u << 2;            // the colour enters the block negated
    static constexpr u32 kAttrDefault = 1u << 3;         // cleared by the attribute setter on kind 0
    static constexpr u32 kCameraRelative = 1u << 4;      // the infinite light's direction
    static constexpr u32 kAttrLocal = 1u << 6;           // default of the positioned kinds
    static constexpr u32 kLimitRange = 1u << 7;          // the limit-range box is in force
    static constexpr u32 kBounded = 1u << 14;            // a local light: position and range
    static constexpr u32 kBlockSelect = 1u << 15;        // which constant block is current
    static constexpr u32 kApproximateDisable = 1u << 16; // always lit through the exact selector
    static constexpr u32 kPriorityShift = 17;
    static constexpr u32 kKindShift = 8;
    static constexpr u32 kKindMask = 0x3Fu << kKindShift;
    // Kind 0, priority 127.
    static constexpr u32 kInitialWord = 127u << kPriorityShift;
    // The system group of every light ("SystemLight").
    static constexpr u64 kSystemGroup = 4;
    // What the scene system's light tree reads of a light; installed with the light classes.
    static const SceneLightHooks kSceneHooks;

    // Registers the light with the scene system.
    uLight();
    // Unregisters it, takes its leaf out of the culling tree, drops its projection texture and
    // deletes its volume.
    ~uLight() override;

    void registerProperties(DvPropertyList* list) override;
    u64 getSystemGroup() override;
    // Flips the block select: this frame's late move writes the other block of each pair.
    void move() override;
    // The base step every kind ends its late move with: the limit-range rows, the volume.
    void lateMove() override;
    // The volume, while the unit's draw-enable bit is set.
    void draw(cDraw* ctx) override;
    // The bounding sphere of a bounded light; false for the others.
    bool getBoundingSphere(f32* x, f32* y, f32* z, f32* radius) override;
    // Category 0 when bounded, else 1; priority 255 minus the priority byte.
    void getSortKey(s32* category, s32* priority) override;

    // The light's harmonic contribution at `sphere` (centre, radius) into `out`; false when it
    // gives none (then `out` is not read). Called while the frame records, possibly from several
    // job threads at once: reads the light only. The base gives none.
    virtual bool projectToSH(cDraw* ctx, const f32 sphere[4], ShLighting* out);
    // Writes the light into light slot `slot` (0-7) of `ctx`; `approximate` allows the approximate
    // selector. Slots of 8 and above write nothing. Recording threads, as projectToSH.
    virtual void applyParameters(cDraw* ctx, u32 slot, bool approximate);
    // The limit-range box: a 4x4 matrix (axes, centre), the half extents and a 0. False, `out`
    // untouched, while the box is not in force; the base has none.
    virtual bool getLimitRange(f32 out[20]);
    virtual void setLimitRange(const f32 in[20]);

    // Bits 17 and up of the light word.
    u32 priority() const { return mFlags >> kPriorityShift; }
    u32 priorityByte() const { return (mFlags >> kPriorityShift) & 0xFFu; }
    bool isBounded() const { return (mFlags & kBounded) != 0; }
    u32 kind() const { return (mFlags & kKindMask) >> kKindShift; }
    void setKind(u32 kind) { mFlags = (mFlags & ~kKindMask) | ((kind << kKindShift) & kKindMask); }
    u32 attr() const { return mFlags & kAttrMask; }
    // The attribute byte as the property stores it: bit 3 is dropped while the kind is 0.
    void setAttr(u32 attr);
    void setPriority(u32 priority) { mFlags = (mFlags & 0x1FFFFu) | (priority << kPriorityShift); }
    // mMode with values outside 1-3 read as 0.
    u32 mode() const { return mMode >= 1 && mMode <= 3 ? static_cast<u32>(mMode) : 0u; }
    // The blocks the current frame writes and binds.
    u32 currentBlock() const { return (mFlags & kBlockSelect) != 0 ? 1u : 0u; }
    LightConstantBlock& constants() { return mConstants[currentBlock()]; }
    LightConstantBlock& approxConstants() { return mApproxConstants[currentBlock()]; }

    // The light word. It hides cUnit's flag word, which stays reachable through cUnit's accessors.
    u32 mFlags = kInitialWord;
    u32 mGroup = 1; // light-group mask: bit n = light group n
    f32 mBalance = 0.0f;
    f32 ShadowGroup0 = 1.0f;
    f32 ShadowGroup1 = 0.0f;
    s32 mMode = 0;
    Vector4 mColor{1.0f, 1.0f, 1.0f, 0.0f};
    LightConstantBlock mConstants[2];
    LightConstantBlock mApproxConstants[2];
    // Light function keys (parameter handles 0x514-0x52C); 0 when the light has none.
    ShaderParamHandle mFunctionKey = 0;
    ShaderParamHandle mApproxFunctionKey = 0;
    Vector3Pair mBoundingBox{};              // world minimum and maximum, fourth components 0
    Vector4 mBoundingSphere{};               // world centre and radius
    rTexture* mpProjectionTexture = nullptr; // one reference held
    LightVolume* mpLightVolume = nullptr;    // owned
    SceneCullHandle mCullHandle{};

protected:
    // The colour as the blocks take it: negated for a negative light.
    Vector3 signedColour() const;
    // The colour factor of mode 3 and of the approximate blocks.
    f32 balanceScale() const;
    // Floats 3, 7 and 11, which every kind writes the same way.
    void writeCommonTerms(LightConstantBlock& block) const;
    // The function keys are cleared for a light that only adds to the harmonics; false then.
    bool takesFunctionKey();
    // "ShadowGroup0" and "ShadowGroup1", which the kinds list with their own entries.
    void appendShadowGroups(DvPropertyList* list);
};

// The ambient term of a light group, which the scene reads directly: its colour, two attenuation
// factors and its environment cube texture.
class uAmbientLight : public uLight {
    DV_DECLARE_CLASS(uAmbientLight)
public:
    static constexpr u32 kKind = 4;
    static constexpr const char* kDefaultCubePath = "system\\texture\\DefaultCube_CM";

    // Takes the default cube texture; without a resource manager, or when it cannot be loaded, the
    // light keeps none and the scene uses its own.
    uAmbientLight();
    // Drops the light's reference to its cube texture.
    ~uAmbientLight() override;

    void registerProperties(DvPropertyList* list) override;
    // The ambient light gets no function key: nothing to compute.
    void lateMove() override {}
    // Category 3; priority 255 minus the priority byte.
    void getSortKey(s32* category, s32* priority) override;
    // An ambient light adds nothing to the harmonics: true, all coefficients 0.
    bool projectToSH(cDraw* ctx, const f32 sphere[4], ShLighting* out) override;

    f32 mLightMapAtten = 1.0f;
    f32 mEnvMapAtten = 0.75f;
    rTexture* mpEnvCubeTexture = nullptr; // one reference held; null: the scene's default cube
};
