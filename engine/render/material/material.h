#pragma once

// Materials: the shader inputs one drawn surface brings to the recorder. A material holds a
// technique, a default pass, its blend, depth-stencil and rasterizer states, an alpha test and a
// table of parameter entries (shared values, constant blocks, state objects, textures) that it
// writes into a draw context when it is bound. Drawing units hand a material to the recorder as
// the source of a repeat (cDraw::beginRepeat): apply binds it and says how often the following
// primitives are drawn, applyRepeat prepares each further repetition.
//
// Defaults, handles and the frame counter come from the installed DrawFrameSource (the shader and
// render systems unless a test installs its own).

#include "engine/app/draw_resource.h"

class cDraw;

namespace nDraw {

class Texture;
class BlendState;
class DepthStencilState;
class RasterizerState;
class Animation;

// Kinds of parameter entries (head bits 0-3).
namespace MaterialParamKind {
inline constexpr u32 kShared = 0;   // another parameter's default value
inline constexpr u32 kConstant = 1; // the material's own value block
inline constexpr u32 kState = 2;    // a shared state object
inline constexpr u32 kTexture = 3;
inline constexpr u32 kTarget = 4; // a material render target, before setParameters resolves it
inline constexpr u32 kListCount = 4;
} // namespace MaterialParamKind

// One parameter entry. The file form is three 32-bit words; here the value word is pointer-sized.
struct MaterialParam {
    u32 head = 0; // bits 0-3 kind, 4-19 carried, 20-31 the slot the entry writes
    u32 tag = 0;
    uintptr_t value = 0;

    u32 kind() const { return head & 0xFu; }
    u32 slot() const { return head >> 20; }
};

constexpr u32 makeParamHead(u32 slot, u32 kind) {
    return (slot << 20) | (kind & 0xFu);
}

// A value-member descriptor: bits 8-9 rows - 1, bits 10-11 columns - 1, bits 12-21 word offset.
constexpr u32 makeMemberDescriptor(u32 wordOffset, u32 rows, u32 columns) {
    return ((wordOffset & 0x3FFu) << 12) | (((columns - 1) & 3u) << 10) | (((rows - 1) & 3u) << 8);
}

// What a material render target is made from: the texture parameter's description in the package.
struct MaterialTargetDesc {
    u32 formatWord = 0;       // bits 4-7 the texture class (1-4), bits 0-3 the channel layout
    u32 textureBlock[3] = {}; // word 1 bit 8: the record's flag; word 2 bits 4-7: 1 for a 1D texture
    u32 sizeExponent = 0;     // edge 2^n
    u32 flags = 0;
};

// One render target a material made for one of its kind-4 entries.
struct MaterialTargetRecord {
    Texture* mpTexture = nullptr; // held by the kind-3 entry appended for it
    u16 mFlag = 0;
    u16 mCount = 4;
    MaterialParam mEntries[4];
};

// Flags word of a material.
namespace MaterialFlag {
inline constexpr u32 kStencilMask = 0xFFu;
inline constexpr u32 kAlphaTest = 1u << 8;
inline constexpr u32 kCompareShift = 9; // bits 9-12
inline constexpr u32 kFixedAlphaUsable = 1u << 13;
inline constexpr u32 kReferenceShift = 14; // bits 14-21
inline constexpr u32 kAdditive = 1u << 22;
inline constexpr u32 kStencilModeShift = 23; // bits 23-24
inline constexpr u32 kShadowSkip = 1u << 25;
inline constexpr u32 kPassShift = 26; // bits 26-30
inline constexpr u32 kFog = 1u << 31;
} // namespace MaterialFlag

// Counts word of a material.
namespace MaterialCount {
inline constexpr u32 kEntryMask = 0x1FFu;
inline constexpr u32 kTargetShift = 18; // bits 18-21
inline constexpr u32 kTargetMask = 0xFu << kTargetShift;
inline constexpr u32 kIdShift = 22; // bits 22-29
inline constexpr u32 kIdMask = 0xFFu << kIdShift;
inline constexpr u32 kDeferredTransparent = 1u << 30;
inline constexpr u32 kMaxEntries = 511;
} // namespace MaterialCount

class Material : public Resource {
    DV_DECLARE_CLASS(Material)
public:
    static constexpr u32 kCommonBlock = 0x6C8011F8;
    static constexpr u32 kBaseMap = 0xCD06F34B;
    static constexpr u32 kDefaultBlendHandle = 0x4D2C816F;
    static constexpr u32 kShaderOption = 0x10FDCA6D;
    static constexpr u32 kFallbackTechnique = 0x53E9BA6E;
    static constexpr u32 kAnimationSlots = 4;
    static constexpr u32 kMaxTargetsPerKind = 4;

    struct AnimationSlot {
        s16 mIndex = -1; // -1: idle
        u16 mReserved = 0;
        f32 mTime = 0.0f; // in frames
    };

    explicit Material(u32 technique = 0);
    ~Material() override;

    void registerProperties(DvPropertyList* list) override;

    // A copy: a new instance of this material's class (its own technique) with the parameter table
    // copied, textures and state objects shared and the animation slots reset. Null without memory.
    virtual Material* clone();
    // Advances and applies the playing animations by `step` frames (material_animation.cpp).
    virtual void update(f32 step);
    virtual void setBaseColor(const f32 colour[4]);
    virtual void getBaseColor(f32 out[4]);
    virtual bool setBaseMap(Texture* texture);
    virtual Texture* getBaseMap();
    // Binds the material for drawing; the number of repetitions (0: do not draw).
    virtual s32 apply(cDraw* context, s32 pass);
    virtual bool applyRepeat(cDraw* context, s32 repetition);
    virtual void endRepeat(cDraw* context, s32 repetition);
    // False when the material has no entry of the kind for the handle.
    virtual bool setStateParameter(u32 handle, u32 sourceHandle);
    virtual void setParameterWord(u32 handle, u32 descriptor, u32 value);
    virtual void setParameterFloat(u32 handle, u32 descriptor, f32 value);
    virtual void setParameterVector(u32 handle, u32 descriptor, const f32* values);
    virtual void setParameterMatrix(u32 handle, u32 descriptor, const f32* values);
    virtual bool setTexture(u32 handle, Texture* texture);

    // Replaces the table by a copy of `count` entries and of the `dataBytes` bytes at `data` that
    // their kind-1 entries point into (pointers outside that range become null), resolves kind-4
    // entries into render targets, takes references and, with `buildIndex`, sorts the index lists.
    // Entries that have no place in the tables are dropped with a one-time log line naming
    // `caller`. False (and an empty table) without memory or for more than 511 entries.
    bool setParameters(const MaterialParam* entries, u32 count, const void* data, u32 dataBytes,
                       bool buildIndex, const char* caller = "material");
    void clearParameters();
    // The entry of kind 0-3 whose slot is bits 0-11 of the handle; null when none.
    MaterialParam* findEntry(u32 kind, u32 handle);
    // The kind-1 value block of the handle, or null.
    f32* findParameter(u32 handle);
    // The handle a kind-0 entry shares its value from; 0 when there is none.
    u32 getParameterSource(u32 handle);

    void bindState(cDraw* context, u32 techniquePass);
    void snapshotAnimatedParameters(cDraw* context);
    bool bindShadowTechnique(cDraw* context, u32 variant, s32 pass);
    bool bindDepthTechnique(cDraw* context, s32 pass);
    bool bindMaskTechnique(cDraw* context, s32 pass);
    bool bindFlatTechnique(cDraw* context, s32 pass);

    // Animation (material_animation.cpp). setAnimation takes its own reference.
    void setAnimation(Animation* animation);
    void resetAnimationSlots();
    void playAnimation(u32 slot, s16 index);
    // The frame slot `slot` shows; nothing past the slots.
    void setAnimationTime(u32 slot, f32 time);

    // Blend-factor packing: 255 above 1, 0 below 0, else the integer part of 255 x.
    static u32 packBlendFactor(const f32 factor[4]);

    // Accessors of the fields the tables and the file loader fill.
    u32 entryCount() const { return mCounts & MaterialCount::kEntryMask; }
    u32 targetCount() const { return (mCounts & MaterialCount::kTargetMask) >> MaterialCount::kTargetShift; }
    u32 defaultPass() const { return (mFlags >> MaterialFlag::kPassShift) & 31u; }
    u32 stencilMode() const { return (mFlags >> 23) & 3u; }
    const MaterialParam* entries() const { return mpParams; }
    const MaterialTargetRecord* targetRecords() const { return mpTargets; }
    const u32* indexList(u32 kind) const { return mpIndexLists[kind & 3]; }
    u32 indexCount(u32 kind) const { return mIndexCounts[kind & 3]; }
    Animation* animation() const { return mpAnimation; }
    const AnimationSlot& animationSlot(u32 slot) const { return mSlots[slot & 3]; }

    u32 mTechnique = 0;
    u32 mFlags = 0;
    u32 mCounts = 0;
    f32 mAnimationSpeed = 1.0f;
    BlendState* mpBlendState = nullptr;
    RasterizerState* mpRasterizerState = nullptr;
    DepthStencilState* mpDepthStencilState = nullptr;
    u32 mBlendHandle = kDefaultBlendHandle;
    f32 mBlendFactor[4] = {0.0f, 0.0f, 0.0f, 1.0f};

protected:
    // The alpha-test bits of the context's shader flags from the material's flags.
    void bindAlphaTest(cDraw* context) const;
    // Every entry into its context slot, unlogged.
    void writeEntries(cDraw* context) const;
    // Marks that the material was bound in this frame.
    void markBound();
    // The old object of a replaced entry waits for the frames that may still use it.
    void retireObject(Resource* object) const;
    // The member words of a kind-1 entry's block, null when absent or when the member passes the
    // parameter's declared size.
    f32* memberAddress(u32 handle, u32 descriptor, u32 words);

private:
    void freeTable();
    bool resolveTarget(MaterialParam& entry, u32 index1D2D[2], MaterialParam* appended, const char* caller);

    MaterialParam* mpParams = nullptr;
    u32 mTableBytes = 0;
    u8* mpData = nullptr; // the value data copy, inside the table allocation
    u32 mDataBytes = 0;
    AnimationSlot mSlots[kAnimationSlots];
    MaterialTargetRecord* mpTargets = nullptr;
    Animation* mpAnimation = nullptr;
    u32* mpIndexWords = nullptr;
    u32* mpIndexLists[MaterialParamKind::kListCount] = {};
    u32 mIndexCounts[MaterialParamKind::kListCount] = {};
};

// The material handed out where none was found: the null technique.
class MaterialNull : public Material {
    DV_DECLARE_CLASS(MaterialNull)
public:
    static constexpr u32 kTechnique = 0x4AF70A6C;
    MaterialNull() : Material(kTechnique) {}
    void registerProperties(DvPropertyList* list) override { Material::registerProperties(list); }
};

} // namespace nDraw
