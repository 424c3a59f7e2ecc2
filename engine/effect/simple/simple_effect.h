#pragma once

// The light-weight effect unit: one element of an effect list (Billboard, Polygon or SizeBillboard)
// and one static particle per vertex of a vertex list. Particles draw their random values once
// from the element's particle block and then only step their pattern animation; the unit draws
// them itself, one quad each, into the view's primitive batch (simple_effect_draw.cpp).

#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/base_effect_unit.h"
#include "engine/render/effect/frame_anim_cursor.h"

class cPrim;
class rVertices;
class uSimpleEffect;

// Fields of the simple element's particle block (offsets from the block start).
namespace SimpleBlock {
inline constexpr u32 kDrawPass = 0;      // u8, ORed into the unit's mDrawMode
inline constexpr u32 kPrimSelector = 1;  // u8: 1 type 20, 2 type 18, 3 type 14, other 16
inline constexpr u32 kFadeAllowed = 2;   // u8, bit 0: the draw material may fade
inline constexpr u32 kKeyCode = 3;       // u8
inline constexpr u32 kFlags = 4;         // u32, bit 16 the second draw form
inline constexpr u32 kPosParam = 8;      // u32, 0 none
inline constexpr u32 kVertexWord = 12;   // u32, low 16 bits into every vertex
inline constexpr u32 kTexIndexBase = 22; // u8, then its range
inline constexpr u32 kTexIndexRange = 23;
inline constexpr u32 kScalarBase = 32; // f32, then its range
inline constexpr u32 kScalarRange = 36;
inline constexpr u32 kScaleBase = 40;
inline constexpr u32 kScaleRange = 44;
inline constexpr u32 kDrawMaterial = 62; // u16 offset of the draw material, 0 none
inline constexpr u32 kColorMode = 64;    // u8
inline constexpr u32 kColorPair = 72;    // 2 x RGBA8
inline constexpr u32 kAnimFlags = 80;    // u16
inline constexpr u32 kPatternBase = 82;  // u8, then its range
inline constexpr u32 kPatternRange = 83;
inline constexpr u32 kStartFrameBase = 84; // u16, then its range
inline constexpr u32 kStartFrameRange = 86;
inline constexpr u32 kAnimSpeed = 88; // f32 frames per effect-list frame
inline constexpr u32 kPivotX = 96;    // s32 texels
inline constexpr u32 kPivotY = 100;
inline constexpr u32 kValueA = 368; // f32 base, then range
inline constexpr u32 kValueB = 376;
inline constexpr u32 kValueC = 384;
inline constexpr u32 kSizeHeight = 400;
inline constexpr u32 kPolygonBits = 416; // u32 (Polygon); f32 pivot factor x (SizeBillboard)
inline constexpr u32 kSizePivotY = 420;  // f32 (SizeBillboard)
inline constexpr u32 kPolygonWidth = 448;
inline constexpr u32 kPolygonHeight = 456;
inline constexpr u32 kCornerScales = 480; // 4 x f32
inline constexpr u32 kFlagSecondForm = 1u << 16;
} // namespace SimpleBlock

// The element's draw routine, fixed at binding: kind and form, plus kFaded for the camera-distance
// faded forms.
enum class SimpleDrawVariant : u8 {
    Billboards = 0,
    BillboardsPivot = 1,
    Polygons = 2,
    PolygonsAxes = 3,
    SizeBillboards = 4,
    SizeBillboardsPivot = 5,
};
inline constexpr u8 kSimpleDrawFaded = 6;
inline constexpr u8 kSimpleDrawVariants = 12;

// One particle of a simple effect, allocated singly from uSimpleEffect's class allocator.
struct alignas(16) SimpleParticle {
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* p);
    virtual ~SimpleParticle() = default;

    static constexpr u8 kInitialised = 1u << 0;

    f32 mPosition[4] = {}; // relative to the unit's mPos; w 0
    SimpleParticle* mpPrev = nullptr;
    SimpleParticle* mpNext = nullptr;
    u32 mSerial = 0;
    u16 mScalar = 0; // 8.8
    u8 mTexIndex = 0;
    u8 mFlags = 0;
    FrameAnimCursor mAnim;
    u32 mKey[2] = {}; // the draw key: packed code and flip bits, draw attributes
    f32 mDrawFrame = 0.0f;
    u32 mColor = 0; // RGBA8, alpha high
    // Billboard: 3 rotation, 4 size, 5 shade; SizeBillboard: 1, 2 pivot, 3 rotation, 4 width,
    // 5 height; Polygon: 1-3 angles, 4 width, 5 height. Index 0 is value 1.
    f32 mValue[5] = {};

    bool initialised() const { return (mFlags & kInitialised) != 0; }
};

class uSimpleEffect : public uBaseEffect {
    DV_DECLARE_CLASS(uSimpleEffect)
public:
    static constexpr u8 kKindNone = 27;
    static constexpr u8 kKindBillboard = 0;
    static constexpr u8 kKindPolygon = 2;
    static constexpr u8 kKindSizeBillboard = 20;
    static constexpr u8 kPrimDefault = 16;
    // Bits of mFlagByte.
    static constexpr u8 kReinitRequest = 1u << 4;
    static constexpr u8 kOfsInvalid = 1u << 5;
    static constexpr u32 kVertexStride = 16;

    uSimpleEffect();
    // Particles, the vertex list, then the base (the effect list).
    ~uSimpleEffect() override;

    void registerProperties(DvPropertyList* list) override;
    void move() override;
    void draw(cDraw* view) override;
    // Moves the unit; the particles are relative to mPos and follow.
    void shiftOrigin(Vector3& offset, Vector3& origin) override;
    // Drops the element and binds element mListNo of `list`; particles are re-initialised.
    void setEffectList(rEffectList* list) override;
    // A simple effect takes no commands.
    void finish() override {}
    void restart() override {}
    void clear() override {}
    void keepHoldOff() override {}
    // One animation step of one particle.
    virtual void updateParticle(SimpleParticle* particle);

    // Element mListNo of the list; false, with the set-up error bit, for a missing element, an
    // unusable one or one of another kind.
    bool bindElement();
    void setupElement();
    void initParticle(SimpleParticle* particle);
    void reinitParticles();
    // A new particle at the head of the list, initialised when an element is bound; null when
    // there is no memory.
    SimpleParticle* createParticle();
    void clearParticles();
    void updateParticles();
    // Past the last element wraps: to 0 from anywhere but 0, to the last from 0.
    void setListNo(u32 number);
    // New particles, one per vertex (the count clamped to the vertices the body holds).
    void setVertices(rVertices* vertices);

    bool isElementBound() const { return (mPackedParams & kGeneratorsBuilt) != 0; }
    bool isReinitPending() const { return (mFlagByte & kReinitRequest) != 0; }
    bool getOfsInvalidMode() const { return (mFlagByte & kOfsInvalid) != 0; }
    void setOfsInvalidMode(bool on) {
        mFlagByte = on ? (mFlagByte | kOfsInvalid) : (mFlagByte & ~kOfsInvalid);
    }
    u32 getListNo() const { return mListNo; }
    u32 getParticleBuffSize() const { return mParticleBuffSize; }
    // The element offset: the vector at offset 32 of the offset block, zero without one.
    Vector3 elementOffset() const;
    EffectDataView particleBlock() const { return mpParticleBlock; }

    // The property accessors.
    template <u32 Bit> bool getModeBit() const { return hasFlag(Bit); }
    template <u32 Bit> void setModeBit(bool on) { setFlag(Bit, on); }
    cResource** getEffectListResource(cResource** scratch) const;
    void setEffectListResource(cResource* const& resource);
    cResource** getVerticesResource(cResource** scratch) const;
    void setVerticesResource(cResource* const& resource);

    SimpleParticle* mpParticleList = nullptr; // newest first
    u32 mParticleNum = 0;
    u32 mParticleCreateNum = 0;      // source of the serials; never lowered
    rVertices* mpVertices = nullptr; // one reference held
    EffectElementInfo* mpElementInfo = nullptr;
    EffectDataView mpCommonBlock;
    EffectDataView mpParticleBlock;
    EffectDataView mpOffsetBlock;
    u16 mListNo = 0;
    u16 mSeed = 0;
    u8 mKind = kKindNone;
    u8 mPrimType = kPrimDefault;
    u8 mDrawVariant = 0;
    u8 mFlagByte = 0;
    f32 mTimeScale = 1.0f; // this frame's step in effect-list frames
    u32 mDrawAttr = 0;
    u32 mParticleBuffSize = 0;
    u32 mPosParam = 0;
    u32 mRandomCursor = 0;

private:
    void dropElement();
    void requestReinitIfParticles();
    void releaseVertices();

    // The twelve draw routines (simple_effect_draw.cpp), by mDrawVariant.
    void drawBillboards(cDraw* view, cPrim& batch);
    void drawBillboardsPivot(cDraw* view, cPrim& batch);
    void drawPolygons(cDraw* view, cPrim& batch);
    void drawPolygonsAxes(cDraw* view, cPrim& batch);
    void drawSizeBillboards(cDraw* view, cPrim& batch);
    void drawSizeBillboardsPivot(cDraw* view, cPrim& batch);
    void drawBillboardsFaded(cDraw* view, cPrim& batch);
    void drawBillboardsPivotFaded(cDraw* view, cPrim& batch);
    void drawPolygonsFaded(cDraw* view, cPrim& batch);
    void drawPolygonsAxesFaded(cDraw* view, cPrim& batch);
    void drawSizeBillboardsFaded(cDraw* view, cPrim& batch);
    void drawSizeBillboardsPivotFaded(cDraw* view, cPrim& batch);
};
