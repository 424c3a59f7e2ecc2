/*
 * Runs an effect whose particles stand at the points of a vertex list and take their look from one
 * element of an effect list. Binding an element stores views into the list's body and chooses
 * seed, draw variant and draw flags; setting the vertices builds a linked list of particles. The
 * two may come in either order: particles made without an element wait for a reinit request, which
 * move carries out once one is bound. After that, move advances the timer and the animations.
 * Random values come through one shared cursor, so the order of the draws decides the result.
 */
#include "engine/effect/simple/simple_effect.h"

#include "engine/app/resource/resource.h"
#include "engine/app/shell/main_system.h"
#include "engine/core/math/vector_ops.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/effect/particle/draw_material.h"
#include "engine/effect/particle/effect_math.h"
#include "engine/effect/particle/effect_random_table.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/effect/resource/effect_list_layout.h"
#include "engine/effect/resource/vertex_list.h"
#include "engine/effect/unit/effect_draw_keys.h"
#include "engine/render/effect/effect_system.h"

#include <algorithm>
#include <cmath>

DV_DEFINE_CLASS(uSimpleEffect)

namespace {

constexpr u32 kSimpleElementOffsetAt = 32; // vec3 of the offset block
constexpr u32 kSimpleSeedMask = 0xFFFu;

// Gives 0 when there is no effect system; setupElement then takes the first seed, or seed 0 if
// that entry is negative.
u32 simpleEffectRandom(bool threadSafe) {
    sEffect* effect = sEffect::spInstance;
    return effect != nullptr ? effect->random(threadSafe) : 0u;
}

// The effect system's rate comes first, then the main system's, then 60. Move tests the result
// before dividing by it.
f32 simpleEffectFrameRate() {
    const sEffect* effect = sEffect::spInstance;
    if (effect != nullptr)
        return effect->getEffectFps();
    const sMain* main = sMain::spInstance;
    return main != nullptr ? main->mFps : 60.0f;
}

// base + random float x range.
f32 simpleRandomReal(const EffectDataView& block, u32 at, u32& cursor) {
    // The range is the float right after the base. A draw is made even for a range of 0, so the
    // data does not change how many draws follow.
    return block.f32At(at) + EffectRandomTable::nextFloat(cursor) * block.f32At(at + 4);
}

// base + random mod (range + 1); the cursor is advanced whatever the range.
u32 simpleRandomInteger(u32 base, u32 range, u32& cursor) {
    const u32 random = EffectRandomTable::nextInteger(cursor);
    // The range is inclusive: base 10 and range 3 give 10 to 13. Callers pass ranges read from 8
    // or 16 bits, so range + 1 cannot wrap to 0.
    return range != 0 ? base + random % (range + 1) : base;
}

// Gives an empty table when no animation is bound or its body has been unloaded; initParticle
// checks for that before passing the table on.
FramePatternTable simplePatternTable(const EffectElementInfo* info) {
    const rEffectAnim* anim = info != nullptr ? info->mpEffectAnim : nullptr;
    if (anim == nullptr || anim->mpBody == nullptr)
        return {};
    return {anim->mpBody, anim->mBodySize};
}

using SimplePT = PropertyType;
namespace SimplePA = PropertyAttribute;

constexpr u32 kSimpleGroupAttr = SimplePA::Transient | SimplePA::Tool0004;
constexpr u32 kSimpleGroupEndAttr = SimplePA::Transient;
constexpr u32 kSimpleSceneSaved = SimplePA::SceneToo;
constexpr u32 kSimpleKept = SimplePA::Bookkeeping;

void setSimpleSleepMode(uBaseEffect* effect, bool on) {
    effect->setSleepMode(on);
}

} // namespace

// Because this is noexcept, a null return makes the new expression yield null without running the
// constructor, and createParticle relies on that. Delete must name the same class info, so that
// the block goes back where it came from.
void* SimpleParticle::operator new(std::size_t size) noexcept {
    return allocateClassObject(&uSimpleEffect::sDTI, size, 16);
}

void SimpleParticle::operator delete(void* p) {
    freeClassObject(&uSimpleEffect::sDTI, p);
}

uSimpleEffect::uSimpleEffect() {
    // No element is bound yet. bindElement sets this bit as its last step, once the views and draw
    // settings are complete.
    mPackedParams &= ~kGeneratorsBuilt;
}

uSimpleEffect::~uSimpleEffect() {
    clearParticles();
    releaseVertices();
}

void uSimpleEffect::releaseVertices() {
    if (mpVertices != nullptr)
        cResource::release(mpVertices);
    // Cleared so that a later call, such as the one in the destructor, does not release the same
    // reference twice.
    mpVertices = nullptr;
}

// The views and the element info lead into the effect list, so they must go before the list is
// replaced. The particles stay; they are filled again from the next element.
void uSimpleEffect::dropElement() {
    mPackedParams &= ~kGeneratorsBuilt;
    mKind = kKindNone;
    mPrimType = kPrimDefault;
    mSeed = 0;
    mpElementInfo = nullptr;
    mpCommonBlock = {};
    mpParticleBlock = {};
    mpOffsetBlock = {};
}

// Only leaves a request, so several changes between two moves cost one pass over the particles.
// Without particles there is nothing to redo, as createParticle fills new ones from the bound
// element.
void uSimpleEffect::requestReinitIfParticles() {
    if (mpParticleList != nullptr)
        mFlagByte |= kReinitRequest;
}

// Reads x, y and z from bytes 32, 36 and 40 of the offset block and sets the fourth component to
// 0.
Vector3 uSimpleEffect::elementOffset() const {
    return {mpOffsetBlock.f32At(kSimpleElementOffsetAt), mpOffsetBlock.f32At(kSimpleElementOffsetAt + 4),
            mpOffsetBlock.f32At(kSimpleElementOffsetAt + 8), 0.0f};
}

// Points the effect at element mListNo of the current list. On failure it sets kErrorSetup and
// returns false; the play state has been reset by then in either case.
bool uSimpleEffect::bindElement() {
    resetPlayState();
    const rEffectList* list = mpEffectList;
    if (list == nullptr || list->mListNum == 0 || mListNo >= list->mListNum) {
        mEffectFlags |= kErrorSetup;
        return false;
    }
    dropElement();
    EffectListElement element{};
    EffectElementInfo* info = list->getElementInfo(mListNo);
    // An element that cannot be read counts as kKindNone and so fails the kind test below.
    const u32 kind =
        list->getElement(mListNo, &element) ? element.tag(EffectListElement::kParticle) : kKindNone;
    const bool kindTaken = kind == kKindBillboard || kind == kKindPolygon || kind == kKindSizeBillboard;
    // An element whose resources failed to bind reads tables that are not there; the billboard
    // forms cannot draw without their pattern cells.
    const bool needsAnim = kind == kKindBillboard || kind == kKindSizeBillboard;
    if (!kindTaken || info == nullptr || !info->isUsable() || (needsAnim && info->mpEffectAnim == nullptr)) {
        mEffectFlags |= kErrorSetup;
        return false;
    }
    mKind = static_cast<u8>(kind);
    mpElementInfo = info;
    const EffectDataView body = list->body();
    auto blockOf = [&](u32 word) {
        // A word below 256 has no bit set above its low byte; it gets an empty view instead of a
        // block.
        return element.mWord[word] >= 256 ? body.from(element.blockOffset(word)) : EffectDataView();
    };
    mpCommonBlock = blockOf(EffectListElement::kCommon);
    mpParticleBlock = blockOf(EffectListElement::kParticle);
    const u32 offsetAt = list->getJointBlockOffset(element.tag(EffectListElement::kCommon));
    // An offset of 0 means that the element has no offset block.
    mpOffsetBlock = offsetAt != 0 ? body.from(offsetAt) : EffectDataView();
    // Reads mKind, mpElementInfo and the views, so it has to follow all of them. The built bit is
    // set only after it.
    setupElement();
    mPackedParams |= kGeneratorsBuilt;
    return true;
}

// Works out what all particles of the element share: the seed, the draw variant, the primitive
// type and the draw flags. It must finish before any initParticle, which draws from mRandomCursor
// and packs mDrawAttr into the sort key.
void uSimpleEffect::setupElement() {
    const EffectDataView& block = mpParticleBlock;
    const bool threadSafe = isEventMode();
    const u32 seeds = mpCommonBlock.u8At(CommonBlock::kSeedCount);
    // With 3 seeds and a random 7 the pick is 1, the entry 4 bytes into the table. With one seed
    // or none no number is drawn and the first entry is read.
    const u32 pick = seeds >= 2 ? simpleEffectRandom(threadSafe) % seeds : 0;
    s32 seed = mpCommonBlock.s32At(CommonBlock::kSeeds + 4 * pick);
    // A negative entry asks for a random seed, here 0 to 4095.
    if (seed < 0)
        seed = static_cast<s32>(simpleEffectRandom(threadSafe) & kSimpleSeedMask);
    mRandomCursor = static_cast<u32>(seed);
    // Keeps the low 16 bits only: a seed of 70000 is stored as 4464, while the cursor starts from
    // the full value.
    mSeed = static_cast<u16>(seed);

    const u32 flags = block.u32At(SimpleBlock::kFlags);
    const bool second = (flags & SimpleBlock::kFlagSecondForm) != 0;
    u8 variant = 0;
    switch (mKind) {
    case kKindBillboard:
        variant =
            static_cast<u8>(second ? SimpleDrawVariant::BillboardsPivot : SimpleDrawVariant::Billboards);
        break;
    case kKindPolygon:
        // Bits 20 to 23 decide: 0x00300000 gives 3 and so the variant with axes, 0 the plain one.
        variant = static_cast<u8>(((block.u32At(SimpleBlock::kPolygonBits) >> 20) & 0xFu) != 0
                                      ? SimpleDrawVariant::PolygonsAxes
                                      : SimpleDrawVariant::Polygons);
        break;
    // bindElement lets three kinds through and two are handled above, so this is the size
    // billboard.
    default:
        variant = static_cast<u8>(second ? SimpleDrawVariant::SizeBillboardsPivot
                                         : SimpleDrawVariant::SizeBillboards);
        break;
    }
    const u16 materialAt = block.u16At(SimpleBlock::kDrawMaterial);
    if ((block.u8At(SimpleBlock::kFadeAllowed) & 1u) != 0 && materialAt != 0) {
        DrawMaterial material;
        // The faded form is found by adding a fixed step to the variant chosen above, so each
        // plain variant needs its faded partner at that same distance in the enumeration.
        if (readParticleBlockDrawMaterial(block, material) &&
            (material.mFlags & kDrawMaterialDistanceFade) != 0)
            variant = static_cast<u8>(variant + kSimpleDrawFaded);
    }
    mDrawVariant = variant;

    // Selector 1 gives 20, 2 gives 18 and 3 gives 14. Selector 0 and values from 4 up give the
    // default.
    static constexpr u8 kPrimTypes[4] = {kPrimDefault, 20, 18, 14};
    const u8 selector = block.u8At(SimpleBlock::kPrimSelector);
    mPrimType = selector < 4 ? kPrimTypes[selector] : kPrimDefault;

    mDrawAttr = 0;
    mPosParam = 0;
    // In texture omit mode both values stay 0, and mDrawAttr gets nothing but the flags from
    // buildDrawFlags.
    if (!isTextureOmitMode()) {
        mPosParam = block.u32At(SimpleBlock::kPosParam);
        if (mPosParam != 0)
            mDrawAttr = 0x80u;
        if (mpElementInfo != nullptr && mpElementInfo->mpTexture[2] != nullptr)
            mDrawAttr |= 0x10000u;
    }
    mDrawAttr |= buildDrawFlags(block);
    mDrawMode = static_cast<u8>(mDrawMode | block.u8At(SimpleBlock::kDrawPass));
}

// Fills a particle from the bound element but leaves its position, serial and links alone, so it
// can be run again on a particle already in the list. Each draw moves the shared cursor: adding,
// dropping or reordering one changes the values drawn after it, for this particle and for those
// that follow.
void uSimpleEffect::initParticle(SimpleParticle* p) {
    const EffectDataView& block = mpParticleBlock;
    u32& cursor = mRandomCursor;
    p->mFlags |= SimpleParticle::kInitialised;

    const u32 start = simpleRandomInteger(block.u16At(SimpleBlock::kStartFrameBase),
                                          block.u16At(SimpleBlock::kStartFrameRange), cursor);
    const u32 animFlags = randomizeFlipFlags(block.u16At(SimpleBlock::kAnimFlags), cursor);
    const u32 pattern = simpleRandomInteger(block.u8At(SimpleBlock::kPatternBase),
                                            block.u8At(SimpleBlock::kPatternRange), cursor);
    const FramePatternTable table = simplePatternTable(mpElementInfo);
    // A polygon may be bound without an animation, since bindElement demands one only for the
    // billboard kinds. The empty table is then passed as null.
    p->mAnim.start(table.bytes != nullptr ? &table : nullptr, pattern, static_cast<f32>(start), animFlags,
                   block.f32At(SimpleBlock::kAnimSpeed) * mTimeScale);
    p->mDrawFrame = static_cast<f32>(start);

    SortKey key;
    packSortKey(key, block.u8At(SimpleBlock::kKeyCode), animFlags, mDrawAttr);
    // Keeps the low 30 bits; the top two of the first word are cleared.
    p->mKey[0] = key.word[0] & 0x3FFFFFFFu;
    p->mKey[1] = key.word[1];

    // Stored with 8 fractional bits: 1.5 becomes 384. In 16 bits that leaves room for values below
    // 256.
    p->mScalar =
        static_cast<u16>(effectTrunc(simpleRandomReal(block, SimpleBlock::kScalarBase, cursor) * 256.0f));
    pickRandomColor(p->mColor, block.u32At(SimpleBlock::kColorPair), block.u32At(SimpleBlock::kColorPair + 4),
                    block.u8At(SimpleBlock::kColorMode), cursor);
    // This branch makes no draw, so switching the mode also shifts the values drawn after it.
    if (hasFlag(kModeVBInvalid)) {
        p->mTexIndex = 0;
    } else {
        // Modulo the range itself, unlike the other integer draws.
        const u32 base = block.u8At(SimpleBlock::kTexIndexBase);
        const u32 range = block.u8At(SimpleBlock::kTexIndexRange);
        // Base 2 and range 3 give 2 to 4. A range of 0 takes the base without a draw, whereas
        // simpleRandomInteger draws in both cases.
        p->mTexIndex =
            static_cast<u8>(range != 0 ? base + EffectRandomTable::nextInteger(cursor) % range : base);
    }

    f32* v = p->mValue;
    switch (mKind) {
    case kKindBillboard:
        v[2] = simpleRandomReal(block, SimpleBlock::kValueA, cursor);
        v[3] = simpleRandomReal(block, SimpleBlock::kScaleBase, cursor);
        v[4] = simpleRandomReal(block, SimpleBlock::kValueC, cursor);
        break;
    case kKindPolygon: {
        v[0] = simpleRandomReal(block, SimpleBlock::kValueA, cursor);
        v[1] = simpleRandomReal(block, SimpleBlock::kValueB, cursor);
        v[2] = simpleRandomReal(block, SimpleBlock::kValueC, cursor);
        // Drawn once and applied to both width and height, so a random scale keeps their
        // proportion. It has to be drawn before them to keep the sequence.
        const f32 scale = simpleRandomReal(block, SimpleBlock::kScaleBase, cursor);
        v[3] = simpleRandomReal(block, SimpleBlock::kPolygonWidth, cursor) * scale;
        v[4] = simpleRandomReal(block, SimpleBlock::kPolygonHeight, cursor) * scale;
        break;
    }
    case kKindSizeBillboard: {
        v[2] = simpleRandomReal(block, SimpleBlock::kValueA, cursor);
        const f32 scale = simpleRandomReal(block, SimpleBlock::kScaleBase, cursor);
        v[3] = simpleRandomReal(block, SimpleBlock::kValueC, cursor) * scale;
        v[4] = simpleRandomReal(block, SimpleBlock::kSizeHeight, cursor) * scale;
        // The pivot is stored as a share of the size, so v[3] and v[4] must be final: 0.5 of a
        // width of 20 gives 10. For this kind the word at kPolygonBits is a float, while
        // setupElement reads it as bits for polygons.
        v[0] = block.f32At(SimpleBlock::kPolygonBits) * v[3];
        v[1] = block.f32At(SimpleBlock::kSizePivotY) * v[4];
        break;
    }
    default:
        break;
    }
}

// Runs from the newest particle to the oldest, since createParticle adds at the front; the draws
// therefore fall in the opposite order to those made at creation. Positions and serials stay as
// they are, and the count is taken afresh from the list.
void uSimpleEffect::reinitParticles() {
    u32 count = 0;
    for (SimpleParticle* p = mpParticleList; p != nullptr; p = p->mpNext, ++count)
        initParticle(p);
    mParticleNum = count;
    mParticleBuffSize = count * static_cast<u32>(sizeof(SimpleParticle));
}

// Adds a particle at the head of the list, or returns null and changes nothing when memory runs
// out. The caller sets the position.
SimpleParticle* uSimpleEffect::createParticle() {
    auto* p = new SimpleParticle();
    if (p == nullptr)
        return nullptr;
    p->mpNext = mpParticleList;
    if (mpParticleList != nullptr)
        mpParticleList->mpPrev = p;
    mpParticleList = p;
    // Taken before the increment, so serials start at the counter's current value. clearParticles
    // does not reset that counter.
    p->mSerial = mParticleCreateNum;
    ++mParticleNum;
    ++mParticleCreateNum;
    mParticleBuffSize = mParticleNum * static_cast<u32>(sizeof(SimpleParticle));
    // Without an element there is no block to read. The particle stays uninitialised, and
    // updateParticles skips it until a reinit fills it.
    if (isElementBound())
        initParticle(p);
    return p;
}

void uSimpleEffect::clearParticles() {
    SimpleParticle* p = mpParticleList;
    while (p != nullptr) {
        // Read before the delete, as the link goes away with the particle.
        SimpleParticle* next = p->mpNext;
        delete p;
        p = next;
    }
    mpParticleList = nullptr;
    mParticleNum = 0;
    mParticleBuffSize = 0;
}

// Replaces the particles with one for each vertex of the new list. Null simply leaves the effect
// without particles or vertices.
void uSimpleEffect::setVertices(rVertices* vertices) {
    clearParticles();
    // The new reference is taken before the old one is released; setting the list already held
    // would otherwise risk dropping its last reference in between.
    if (vertices != nullptr)
        cResource::addRef(vertices);
    releaseVertices();
    mpVertices = vertices;
    if (vertices == nullptr)
        return;
    // The count is the file's word: never read past the vertices the body holds.
    const EffectDataView body = vertices->body();
    const u32 count = std::min(vertices->mVertexNum, body.size() / kVertexStride);
    u32 made = 0;
    for (; made < count; ++made) {
        SimpleParticle* p = createParticle();
        // When memory runs out the particles made so far stay in use.
        if (p == nullptr)
            break;
        for (u32 c = 0; c < 3; ++c)
            p->mPosition[c] = body.f32At(made * kVertexStride + 4 * c);
        p->mPosition[3] = 0.0f;
        // This is the last serial before the counter wraps to 0, so the loop stops here. The break
        // skips the loop's own increment, and made is raised by hand to count this particle.
        if (p->mSerial == 0xFFFFFFFFu) {
            ++made;
            break;
        }
    }
    // With no effect list the new particles could not be filled. The request waits, because move
    // returns early until an element is bound.
    if (made == count && mpEffectList == nullptr)
        mFlagByte |= kReinitRequest;
}

void uSimpleEffect::setEffectList(rEffectList* list) {
    // Comes before the base call, while the list that the views lead into is still the current
    // one.
    dropElement();
    uBaseEffect::setEffectList(list);
    if (mpEffectList != nullptr)
        bindElement();
    requestReinitIfParticles();
}

// Wraps a number outside the list, so that stepping by one goes round. With 4 elements, going from
// 3 to 4 gives 0, and from 0 to 0xFFFFFFFF gives 3. Any number that is too large goes to 0, or to
// the last element if the current one is 0.
void uSimpleEffect::setListNo(u32 number) {
    if (number == mListNo)
        return;
    const u32 elements = mpEffectList != nullptr ? mpEffectList->mListNum : 0;
    // Without a list the last element counts as 0, so a number above 0 ends up as 0.
    const u32 last = elements != 0 ? elements - 1 : 0;
    if (number > last)
        mListNo = static_cast<u16>(mListNo != 0 ? 0 : last);
    else
        mListNo = static_cast<u16>(number);
    if (mpEffectList != nullptr)
        bindElement();
    requestReinitIfParticles();
}

// Does nothing until an element is bound, and a pending reinit stays pending. The order matters: a
// kill ends the effect before other work, and a reinit is done even in sleep mode because it comes
// before that test.
void uSimpleEffect::move() {
    if (!isElementBound())
        return;
    const sEffect* effect = sEffect::spInstance;
    // The kill range includes both ends: 5 to 8 ends effects numbered 5, 6, 7 and 8. An effect
    // with number 0 is never ended this way.
    if (mKillNo != 0 && effect != nullptr && mKillNo >= effect->getKillNoMin() &&
        mKillNo <= effect->getKillNoMax()) {
        endEffect();
        return;
    }
    if (isReinitPending()) {
        reinitParticles();
        mFlagByte &= ~kReinitRequest;
    }
    if (hasFlag(kModeSleep))
        return;
    updateDeltaTimeRate();
    stepTimer();
    const f32 fps = simpleEffectFrameRate();
    // Makes up for the frame rate: a base of 60 at 30 frames a second gives 2 when both delta
    // factors are 1. A rate of 0 or less gives 0, so the animations stand still. updateParticle
    // reads the result, so this comes first.
    mTimeScale = fps > 0.0f ? mBaseFps / fps * (mDeltaTime * mDeltaTimeCoef) : 0.0f;
    updateParticles();
    // In timer control mode mTimer is not advanced here and keeps the value it was given.
    if (!isTimerControlMode())
        mTimer += mStepCount;
}

void uSimpleEffect::updateParticles() {
    for (SimpleParticle* p = mpParticleList; p != nullptr; p = p->mpNext)
        if (p->initialised())
            updateParticle(p);
}

void uSimpleEffect::updateParticle(SimpleParticle* p) {
    FrameAnimCursor& anim = p->mAnim;
    const f32 speed = mpParticleBlock.f32At(SimpleBlock::kAnimSpeed) * mTimeScale;
    // A frame count of 0 is taken as 1, which keeps the division below defined.
    const f32 count = static_cast<f32>(anim.mFrameCount != 0 ? anim.mFrameCount : 1);
    // Takes whole runs of the animation out of the step and keeps its sign: with 8 frames, 19
    // becomes 3 and -19 becomes -3. The step is therefore always shorter than one run.
    anim.mStep = speed - count * std::trunc(speed / count);
    // A finished animation holds its end; the report is not wanted here.
    anim.step();
    p->mDrawFrame = anim.mPosition;
}

void uSimpleEffect::shiftOrigin(Vector3& offset, Vector3& origin) {
    uBaseEffect::shiftOrigin(offset, origin);
}

// The pointer is written to the caller's scratch and that address is returned, so the result lasts
// only as long as the scratch does.
cResource** uSimpleEffect::getEffectListResource(cResource** scratch) const {
    *scratch = mpEffectList;
    return scratch;
}

// A resource of another class is treated as null, so it takes the current list away instead of
// leaving it in place.
void uSimpleEffect::setEffectListResource(cResource* const& resource) {
    rEffectList* list = resource != nullptr && resource->isKindOf(&rEffectList::sDTI)
                            ? static_cast<rEffectList*>(resource)
                            : nullptr;
    setEffectList(list);
}

cResource** uSimpleEffect::getVerticesResource(cResource** scratch) const {
    *scratch = mpVertices;
    return scratch;
}

// As with the effect list, a resource of another class counts as null; here that also removes the
// particles.
void uSimpleEffect::setVerticesResource(cResource* const& resource) {
    rVertices* vertices = resource != nullptr && resource->isKindOf(&rVertices::sDTI)
                              ? static_cast<rVertices*>(resource)
                              : nullptr;
    setVertices(vertices);
}

void uSimpleEffect::registerProperties(DvPropertyList* list) {
    using E = uSimpleEffect;
    // Calls cUnit directly and passes over uBaseEffect, so the base effect's values appear only
    // where they are added below.
    cUnit::registerProperties(list);

    // Each group needs its groupEnd, as nothing but their order in the list ties the entries
    // between them together.
    auto group = [&](const char* name) {
        list->append(DvProperty::makeStructural(this, SimplePT::Group, name, kSimpleGroupAttr));
    };
    auto groupEnd = [&] {
        list->append(DvProperty::makeStructural(this, SimplePT::GroupEnd, "", kSimpleGroupEndAttr));
    };
    auto accessor = [&](SimplePT type, const char* name, PropertyFunction get, PropertyFunction set) {
        list->append(DvProperty(this, type, name, get, set));
    };
    // Hands over the address of the member, so a write runs no setter. Values whose change has to
    // trigger other work use accessor or number instead.
    auto field = [&](const char* name, SimplePT type, auto* address, u32 attributes = 0) {
        list->append(DvProperty(this, name, type, attributes, address));
    };
    auto mode = [&](const char* name, PropertyFunction get, PropertyFunction set) {
        accessor(SimplePT::Bool, name, get, set);
    };
    auto number = [&](const char* name, PropertyFunction get, PropertyFunction set) {
        accessor(SimplePT::U32, name, get, set);
    };

    group("Coord");
    field("mPos", SimplePT::Vector3, &mPos, kSimpleSceneSaved);
    groupEnd();

    group("Mode");
    mode("SleepMode", propertyGetter<SimplePT::Bool, &uBaseEffect::getSleepMode>(),
         propertySetter<SimplePT::Bool, &setSimpleSleepMode>());
    // The mode bit is a template argument, so the same pair of functions serves the modes below;
    // OfsInvalidMode has a pair of its own.
    mode("SchedulerMode", propertyGetter<SimplePT::Bool, &E::getModeBit<kModeScheduler>>(),
         propertySetter<SimplePT::Bool, &E::setModeBit<kModeScheduler>>());
    mode("EventMode", propertyGetter<SimplePT::Bool, &E::getModeBit<kModeEventMode>>(),
         propertySetter<SimplePT::Bool, &E::setModeBit<kModeEventMode>>());
    mode("TimerControlMode", propertyGetter<SimplePT::Bool, &E::getModeBit<kModeTimerControl>>(),
         propertySetter<SimplePT::Bool, &E::setModeBit<kModeTimerControl>>());
    mode("TextureOmitMode", propertyGetter<SimplePT::Bool, &E::getModeBit<kModeTextureOmit>>(),
         propertySetter<SimplePT::Bool, &E::setModeBit<kModeTextureOmit>>());
    mode("VBInvalidMode", propertyGetter<SimplePT::Bool, &E::getModeBit<kModeVBInvalid>>(),
         propertySetter<SimplePT::Bool, &E::setModeBit<kModeVBInvalid>>());
    mode("NoFogMode", propertyGetter<SimplePT::Bool, &E::getModeBit<kModeNoFog>>(),
         propertySetter<SimplePT::Bool, &E::setModeBit<kModeNoFog>>());
    mode("OfsInvalidMode", propertyGetter<SimplePT::Bool, &E::getOfsInvalidMode>(),
         propertySetter<SimplePT::Bool, &E::setOfsInvalidMode>());
    groupEnd();

    group("Flag");
    groupEnd();

    group("VFR");
    accessor(SimplePT::F32, "mDeltaTimeCoef", propertyGetter<SimplePT::F32, &uBaseEffect::getDeltaTimeCoef>(),
             propertySetter<SimplePT::F32, &uBaseEffect::setDeltaTimeCoef>());
    field("mDeltaTimeRate", SimplePT::F32, &mDeltaTimeRate, kSimpleKept);
    field("mTimeInterpolationRate", SimplePT::F32, &mTimeInterpolationRate, kSimpleKept);
    field("mBaseFps", SimplePT::F32, &mBaseFps, kSimpleKept);
    groupEnd();

    group("Control");
    number("mTimer", propertyGetter<SimplePT::U32, &uBaseEffect::getTimer>(),
           propertySetter<SimplePT::U32, &uBaseEffect::setTimer>());
    number("mLoopFrame", propertyGetter<SimplePT::U32, &uBaseEffect::getLoopFrame>(),
           propertySetter<SimplePT::U32, &uBaseEffect::setLoopFrame>());
    number("mKillNo", propertyGetter<SimplePT::U32, &uBaseEffect::getKillNo>(),
           propertySetter<SimplePT::U32, &uBaseEffect::setKillNo>());
    number("mCullingGroup", propertyGetter<SimplePT::U32, &uBaseEffect::getCullingGroup>(),
           propertySetter<SimplePT::U32, &uBaseEffect::setCullingGroup>());
    groupEnd();

    group("Resource");
    list->append(DvProperty(this, "mpEffectList", "resource",
                            propertyGetter<SimplePT::Custom, &E::getEffectListResource>(),
                            propertySetter<SimplePT::Custom, &E::setEffectListResource>()));
    // Stands after mpEffectList for a reason: setListNo checks the number against the current
    // list, and without one it falls back to 0.
    number("mListNo", propertyGetter<SimplePT::U32, &E::getListNo>(),
           propertySetter<SimplePT::U32, &E::setListNo>());
    // Set after the list, the particles are filled as they are made; set before it, they wait for
    // the reinit in move.
    list->append(DvProperty(this, "mpVertices", "resource",
                            propertyGetter<SimplePT::Custom, &E::getVerticesResource>(),
                            propertySetter<SimplePT::Custom, &E::setVerticesResource>()));
    groupEnd();

    group("Particle");
    // createParticle, clearParticles and reinitParticles keep these figures; writing them here
    // adds or removes no particle.
    field("mParticleNum", SimplePT::U32, &mParticleNum, kSimpleKept);
    field("mParticleCreateNum", SimplePT::U32, &mParticleCreateNum, kSimpleKept);
    field("mParticleBuffSize", SimplePT::U32, &mParticleBuffSize, kSimpleKept);
    groupEnd();
}
