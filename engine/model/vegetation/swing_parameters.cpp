/*
 * Turns a unit's sway settings into draw state: shader variants, extra vertex streams, wind rows
 * and constant blocks, all written to the draw context. Per object, setDrawParameters picks the
 * variants and getStreams gathers both resources' tables into a SwingStreams. Per primitive,
 * selectPrimitive must run first, because bindPrimitiveStreams and applyPrimitiveWind read the
 * records it leaves there. The first resource supplies mode and switches, the second only a
 * further stream and constants, and it takes the first one's place when that has no data for the
 * primitive. References to both resources change hands in one helper that the setters and the
 * destructor share.
 */
#include "engine/model/vegetation/swing_parameters.h"

#include "engine/core/reflection/property.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/vegetation/swing_resource.h"
#include "engine/render/device/gpu_buffer.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/shader/shader_params.h"

#include <algorithm>
#include <cmath>

DV_DEFINE_CLASS(cSwing)
DV_DEFINE_CLASS(cSwingModel)

namespace S = SwingParam;
using PT = PropertyType;

namespace {

// Shorter vectors are left as they are: 2^-23.
constexpr f32 kSwingEpsilon = 1.1920929e-7f;
// The draw tag flags of the shadow caster passes (groups 0 and 1).
constexpr u16 kCasterTags = (1u << 3) | (1u << 9);
// The depth technique's passes that take the billboard bias, and their variants.
constexpr u32 kBiasPassA = 11, kBiasPassB = 12, kBiasPassC = 16;
constexpr u32 kBiasVariantA = 2, kBiasVariantB = 3;
// Group entries and ends are never serialised.
constexpr u32 kSwingGroupAttr = 0x6;
constexpr u32 kSwingGroupEndAttr = PropertyAttribute::Transient;
// What a primitive without swing data and a static one ask of the winds.
constexpr u32 kSwingMaxWinds = 8;

struct SwingVec3 {
    f32 x, y, z;
};

// Operand order sets the sign: up x d and d x r below depend on it, and swapping either pair
// mirrors the billboard.
SwingVec3 swingCross(const SwingVec3& a, const SwingVec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Unit length, or unchanged when shorter than the threshold.
SwingVec3 swingNormalised(const SwingVec3& v) {
    // The early return also keeps a zero vector from being divided by zero.
    const f32 length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length < kSwingEpsilon)
        return v;
    return {v.x / length, v.y / length, v.z / length};
}

void swingWriteRow(f32* out, const SwingVec3& v, f32 w) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
    out[3] = w;
}

// Plain functions around the members, since the property accessors take a function address as
// their template argument.
u32 swingReadWindMask(cSwing* swing) {
    return swing->getWindMask();
}
void swingWriteWindMask(cSwing* swing, u32 value) {
    swing->setWindMask(value);
}
u32 swingReadWindGroup(cSwing* swing) {
    return swing->getWindGroup();
}
void swingWriteWindGroup(cSwing* swing, u32 value) {
    swing->setWindGroup(value);
}

// Null and resources of another class both give null, so the cast only happens once the class is
// known.
rSwing* swingResourceOf(cResource* resource) {
    return resource != nullptr && resource->isKindOf(&rSwing::sDTI) ? static_cast<rSwing*>(resource)
                                                                    : nullptr;
}
// The accessor has to return a reference, but the member has another pointer type, so the value is
// parked in a per-thread variable. The reference shows the new value after the next call on the
// same thread, so read it before asking another model.
cResource* const& swingReadSwing(cSwingModel* model) {
    thread_local cResource* held;
    held = model->getSwing();
    return held;
}
// Assigning a resource of the wrong class acts like assigning null: the slot is emptied and its
// old reference released.
void swingWriteSwing(cSwingModel* model, cResource* const& resource) {
    model->setSwing(swingResourceOf(resource));
}
cResource* const& swingReadAfterSwing(cSwingModel* model) {
    thread_local cResource* held;
    held = model->getAfterSwing();
    return held;
}
void swingWriteAfterSwing(cSwingModel* model, cResource* const& resource) {
    model->setAfterSwing(swingResourceOf(resource));
}

// Without a scene nothing is written, and the wind parameters stay as the context had them.
void setupSwingWinds(cDraw* ctx, u32 maximum, const Vector3Pair* box, u32 kinds, u32 groups, f32 frequency,
                     f32 directional, f32 local) {
    if (sScene* scene = sScene::instance())
        scene->setupWindParameters(ctx, maximum, box, kinds, groups, frequency, directional, local);
}

// Swapping in a new reference: the new one is held before the old one goes, so setting the
// resource already held never frees it.
void swingReplace(rSwing*& slot, rSwing* swing) {
    if (swing != nullptr)
        cResource::addRef(swing);
    if (slot != nullptr)
        cResource::release(slot);
    slot = swing;
}

} // namespace

// Each Group entry needs its GroupEnd after the members it encloses, so new properties belong
// between the two.
void cSwing::registerProperties(DvPropertyList* list) {
    DvObject::registerProperties(list);
    list->append(DvProperty::makeStructural(this, PT::Group, "grass like model", kSwingGroupAttr));
    list->append(DvProperty(this, PT::U32, "mWindMask", propertyGetter<PT::U32, &swingReadWindMask>(),
                            propertySetter<PT::U32, &swingWriteWindMask>(), 0));
    list->append(DvProperty(this, PT::U32, "mWindGroup", propertyGetter<PT::U32, &swingReadWindGroup>(),
                            propertySetter<PT::U32, &swingWriteWindGroup>(), 0));
    list->append(DvProperty(this, "mFrequencyFactor", PT::F32, 0, &mFrequencyFactor));
    list->append(DvProperty(this, "mWeight", PT::F32, 0, &mWeight));
    list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", kSwingGroupEndAttr));
}

void cSwing::applyWind(cDraw* ctx, const Vector3Pair* box, u32 maximum) {
    // Virtual: a swing model passes its resource's frequency factor.
    const f32 frequency = getFrequencyFactor();
    // Also virtual, and the one weight scales both the directional and the local winds.
    const f32 weight = getWeight();
    setupSwingWinds(ctx, maximum, box, mWindMask, mWindGroup, frequency, weight, getWeight());
}

// Replacing with null drops the reference and clears the slot, the same path the setters take.
cSwingModel::~cSwingModel() {
    swingReplace(mpSwing, nullptr);
    swingReplace(mpAfterSwing, nullptr);
    if (mpDepthBiasTexture != nullptr)
        cResource::release(mpDepthBiasTexture);
    mpDepthBiasTexture = nullptr;
}

// The inherited group comes first and is closed before this class opens its own two.
void cSwingModel::registerProperties(DvPropertyList* list) {
    cSwing::registerProperties(list);
    list->append(DvProperty::makeStructural(this, PT::Group, "swing model resource", kSwingGroupAttr));
    // Goes through accessors rather than the member's address, so a write gets the class check and
    // the reference exchange.
    list->append(DvProperty(this, "mpSwing", "resource", propertyGetter<PT::Custom, &swingReadSwing>(),
                            propertySetter<PT::Custom, &swingWriteSwing>()));
    list->append(DvProperty(this, "mpAfterSwing", "resource",
                            propertyGetter<PT::Custom, &swingReadAfterSwing>(),
                            propertySetter<PT::Custom, &swingWriteAfterSwing>()));
    list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", kSwingGroupEndAttr));
    list->append(
        DvProperty::makeStructural(this, PT::Group, "billboard shadow cast setting", kSwingGroupAttr));
    list->append(DvProperty(this, "mShadowDepthBias", PT::F32, 0, &mShadowDepthBias));
    list->append(DvProperty(this, "mpDepthBiasTexture", "resource", static_cast<void*>(&mpDepthBiasTexture)));
    list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", kSwingGroupEndAttr));
}

// While a resource is set its factor hides mFrequencyFactor, which keeps its value and counts
// again once the resource is removed.
f32 cSwingModel::getFrequencyFactor() {
    return mpSwing != nullptr ? mpSwing->mFrequencyFactor : mFrequencyFactor;
}

void cSwingModel::setSwing(rSwing* swing) {
    swingReplace(mpSwing, swing);
}

void cSwingModel::setAfterSwing(rSwing* swing) {
    swingReplace(mpAfterSwing, swing);
}

// The box is the whole object's; applyPrimitiveWind may set the winds again for a single
// primitive.
void cSwingModel::setDrawParameters(cDraw* ctx, const Vector3Pair* box) {
    if (mpSwing == nullptr)
        return;
    // The resource keeps its mode below the table's five entries; one set by hand may not.
    const u32 mode = mpSwing->mMode < SwingLayout::kModeCount ? mpSwing->mMode : 0;
    ctx->setParameterEntry(S::kModeSwitch, S::kModeKeys[mode]);
    // A switch is set by giving it the key of the wanted entry. For this one and kSwitchA the
    // switch's own key is the on state.
    ctx->setParameterEntry(S::kSwitchB, mpSwing->mSwitchB != 0 ? S::kSwitchB : S::kSwitchBOff);
    ctx->setParameterEntry(S::kSwitchA, mpSwing->mSwitchA != 0 ? S::kSwitchA : S::kSwitchAOff);
    // The reverse of the two above: here the switch's own key is the off state, so the operands
    // must not be swapped to match them.
    ctx->setParameterEntry(S::kSwitchC, mpSwing->mSwitchC != 0 ? S::kSwitchCOn : S::kSwitchC);
    ctx->setParameterEntry(S::kBillboardSwitch, S::kBillboardSwitch);
    setBillboardMatrix(ctx);
    // Directional and local scales are fixed at 1, so mWeight takes no part here.
    setupSwingWinds(ctx, kSwingMaxWinds, box, mWindMask, mWindGroup, mpSwing->mFrequencyFactor, 1.0f, 1.0f);
}

// Resetting first clears records and strides of an earlier object. The pointers are borrowed
// without a reference, so the result is good only while both resources stay set and loaded. A
// missing table gives a count of 0, which makes every primitive number fall outside it.
void cSwingModel::getStreams(SwingStreams* out) const {
    *out = SwingStreams{};
    if (mpSwing != nullptr) {
        out->mpSwingBuffer = mpSwing->mpVertexBuffer;
        out->mpSwingTable = mpSwing->mpRecords;
        out->mSwingCount = mpSwing->mpRecords != nullptr ? mpSwing->mRecordNum : 0;
        out->mSwingLayoutFlag = mpSwing->mLayoutFlag;
    }
    if (mpAfterSwing != nullptr) {
        out->mpAfterBuffer = mpAfterSwing->mpVertexBuffer;
        out->mpAfterTable = mpAfterSwing->mpRecords;
        out->mAfterCount = mpAfterSwing->mpRecords != nullptr ? mpAfterSwing->mRecordNum : 0;
        out->mAfterLayoutFlag = mpAfterSwing->mLayoutFlag;
    }
}

// With 3 swing records and 5 after records, primitive 2 gets both, primitive 4 only the after
// record and primitive 5 neither.
void cSwingModel::selectPrimitive(SwingStreams* streams, u32 primitive) const {
    // A model with more primitives than its swing data has records draws the rest without.
    streams->mpSwingRecord = streams->mpSwingTable != nullptr && primitive < streams->mSwingCount
                                 ? streams->mpSwingTable + primitive
                                 : nullptr;
    streams->mpAfterRecord = streams->mpAfterTable != nullptr && primitive < streams->mAfterCount
                                 ? streams->mpAfterTable + primitive
                                 : nullptr;
}

// Extra streams are packed from stream 1 upwards without gaps, and next is the first free one. It
// ends at 1 with no data, 2 with one kind and 3 with both.
void cSwingModel::bindPrimitiveStreams(cDraw* ctx, SwingStreams* streams) {
    u32 next = 1;
    // A primitive past a table's records has no stream of it.
    if (streams->mpSwingRecord == nullptr)
        streams->mSwingStride = 0;
    if (streams->mpAfterRecord == nullptr)
        streams->mAfterStride = 0;
    if (const SwingStreamRecord* swing = streams->mpSwingRecord) {
        // Stride and flags share one word: 0x02100000 gives a stride of 0x10, 16 bytes, with the
        // kShading bit set. A record with stride 0 binds nothing and leaves stream 1 to the after
        // data.
        streams->mSwingStride = swing->stride();
        if (streams->mSwingStride != 0) {
            ctx->setLayout(1, streams->mSwingLayoutFlag != 0 ? S::kSwingFlagLayout : S::kSwingLayout);
            ctx->setVertexStreamAt(1, streams->mpSwingBuffer, streams->mSwingStride, swing->mVertexOffset);
            streams->mSwingOffset = swing->mVertexOffset;
            next = 2;
        }
    }
    if (const SwingStreamRecord* after = streams->mpAfterRecord) {
        streams->mAfterStride = after->stride();
        if (streams->mAfterStride != 0) {
            // By the stream it lands on: the first extra stream takes the swing stream's layouts.
            static constexpr u32 kFlagLayouts[3] = {0, S::kSwingFlagLayout, S::kSwingAfterFlagLayout};
            static constexpr u32 kPlainLayouts[3] = {0, S::kSwingLayout, S::kSwingAfterLayout};
            // next is 1 or 2 here, so entry 0 of the tables is only padding that lets the stream
            // number be the index.
            ctx->setLayout(next, streams->mAfterLayoutFlag != 0 ? kFlagLayouts[next] : kPlainLayouts[next]);
            ctx->setVertexStreamAt(next, streams->mpAfterBuffer, streams->mAfterStride, after->mVertexOffset);
            streams->mAfterOffset = after->mVertexOffset;
            ++next;
        }
    }
    // next - 1 is the number of extra streams bound, 0 to 2, and picks the matching shader
    // variant.
    ctx->setParameterEntry(S::kStreamSwitch, S::kStreamKeys[next - 1]);
    // Streams left over are cleared, or a primitive with fewer streams would keep those of the one
    // before it. With next at 3 the loop does not run.
    for (u32 k = next; k <= 2; ++k) {
        ctx->setVertexStreamAt(k, nullptr, 0, 0);
        ctx->setLayout(k, 0);
    }
    // Without a swing record (a table shorter than the model) the primitive shades plainly.
    const u32 flags = streams->mpSwingRecord != nullptr ? streams->mpSwingRecord->mFlags : 0;
    // The shading flags come from the swing record alone, even when only after data is bound. The
    // last argument is true when neither caster tag is in the view mask.
    setShadingSwitches(ctx, (flags & SwingStreamRecord::kShading) != 0,
                       (flags & SwingStreamRecord::kShadingA) != 0,
                       (flags & SwingStreamRecord::kShadingB) != 0, (ctx->mViewMask & kCasterTags) == 0);
}

// Sets the shading variants and, in the depth technique only, the billboard bias with its texture,
// constant and technique variant.
void cSwingModel::setShadingSwitches(cDraw* ctx, bool on, bool choiceA, bool choiceB, bool notShadow) {
    if (!on) {
        ctx->setParameterEntry(S::kShadingSwitch, S::kShadingSwitch);
        // Takes off a map bound by an earlier primitive; the test skips the call when none is
        // bound.
        if (ctx->param(S::kDepthBiasTexture).value != 0)
            ctx->setTexture(S::kDepthBiasTexture, nullptr);
        return;
    }
    ctx->setParameterEntry(S::kShadingSwitch, choiceA ? S::kShadingB : S::kShadingA);
    ctx->setParameterEntry(S::kShadingSwitchB, choiceB ? S::kShadingBOn : S::kShadingSwitchB);
    ctx->setParameterEntry(S::kShadowSwitch, notShadow ? S::kShadowSwitch : S::kShadowCasting);

    nDraw::Texture* texture = mpDepthBiasTexture != nullptr ? mpDepthBiasTexture->getTexture() : nullptr;
    // By name: the package may place the technique at another index.
    const bool depthTechnique = (ctx->mTechnique & ~0xFFFu) == (S::kDepthTechnique & ~0xFFFu);
    if (texture == nullptr || !depthTechnique ||
        (mShadowDepthBias >= -kSwingEpsilon && mShadowDepthBias <= kSwingEpsilon))
        return;
    // Reached only with a texture, the depth technique and a bias that is not practically zero;
    // otherwise the bias would change nothing or have no map to read.
    ctx->setTexture(S::kDepthBiasTexture, texture);
    if (f32* block = ctx->allocConstants(S::kDepthBiasBlock))
        block[0] = mShadowDepthBias;
    // The pass number sits in the low five bits. Pass 11 takes variant 2, passes 12 and 16 take
    // variant 3, and any other gives 0, which leaves the technique as it is.
    const u32 pass = ctx->mPassWord & 31u;
    const u32 variant = pass == kBiasPassA                         ? kBiasVariantA
                        : pass == kBiasPassB || pass == kBiasPassC ? kBiasVariantB
                                                                   : 0;
    if (variant != 0)
        ctx->setTechnique(S::kDepthTechnique, variant, S::kDepthTechniqueGroup);
}

// Needs the records chosen by selectPrimitive. Winds are set for the primitive's own box, then the
// constants of one or both records are written.
void cSwingModel::applyPrimitiveWind(cDraw* ctx, const Vector3Pair* box, const SwingStreams* streams) {
    const SwingStreamRecord* s = streams->mpSwingRecord;
    const SwingStreamRecord* a = streams->mpAfterRecord;
    // Only the after data: it stands in for the first record.
    if ((s == nullptr || s->stride() == 0) && a != nullptr && a->stride() != 0) {
        s = a;
        a = nullptr;
    }
    if (s == nullptr || s->stride() == 0) {
        ctx->setParameterEntry(S::kWindsSwitch, S::kWindsOff);
        return;
    }
    if (s->isStatic()) {
        // A maximum of 0 with an empty box and kind mask asks for no wind at all, yet the call is
        // still made so that winds of the previous primitive do not linger. The constants below
        // are written for static primitives too.
        const Vector3Pair none{};
        setupSwingWinds(ctx, 0, &none, 0, 0xFFFFFFFFu, 1.0f, 1.0f, 1.0f);
    } else {
        // The swing resource can be absent here when the after record stands in; the model's own
        // factor then applies.
        const f32 frequency = mpSwing != nullptr ? mpSwing->mFrequencyFactor : getFrequencyFactor();
        setupSwingWinds(ctx, kSwingMaxWinds, box, mWindMask, mWindGroup, frequency, 1.0f, 1.0f);
    }
    const bool both = a != nullptr && a->stride() != 0;
    // The larger block is used only when both records have data, since words 8 to 14 are written
    // in that case alone.
    f32* block = ctx->allocConstants(both ? S::kSwingAfterBlock : S::kSwingBlock);
    if (block == nullptr)
        return;
    // Each three-float vector starts on a four-word boundary: words 0, 4, 8 and 12. The fourth
    // word of each group is not written.
    std::copy(s->mFirst, s->mFirst + 3, block);
    std::copy(s->mSecond, s->mSecond + 3, block + 4);
    if (both) {
        std::copy(a->mFirst, a->mFirst + 3, block + 8);
        std::copy(a->mSecond, a->mSecond + 3, block + 12);
    }
}

// Builds a 4x4 matrix of rows and one extra direction, then uploads both in one block.
void cSwingModel::setBillboardMatrix(cDraw* ctx) {
    SwingVec3 rows[4] = {};
    bool lightFacing = false;
    const f32* light = (ctx->mViewMask & kCasterTags) != 0 ? ctx->block(S::kCasterLightBlock) : nullptr;
    // A caster pass without the shadow units' block faces the camera rather than read nothing.
    if (light != nullptr && ctx->blockWords(S::kCasterLightBlock) >= 8) {
        // Words 5 to 7 are the last ones read, hence the minimum of 8 words tested above.
        SwingVec3 d{light[5], light[6], light[7]};
        // Compares the squared length, so a direction has to be longer than about 0.000345. A
        // shorter one falls back to the camera branch.
        if (d.x * d.x + d.y * d.y + d.z * d.z > kSwingEpsilon) {
            d = swingNormalised(d);
            // A nearly vertical light is almost parallel to the y axis and their cross product
            // would vanish, so z serves as up instead.
            const SwingVec3 up =
                std::fabs(d.y) > 0.9999f ? SwingVec3{0.0f, 0.0f, 1.0f} : SwingVec3{0.0f, 1.0f, 0.0f};
            // For d = (0, 0, 1), up is y, r is (1, 0, 0) and w is (0, 1, 0), giving the rows (-1,
            // 0, 0), (0, 1, 0) and (0, 0, -1). w needs no normalising, as d and r are unit length
            // and perpendicular.
            const SwingVec3 r = swingNormalised(swingCross(up, d));
            const SwingVec3 w = swingCross(d, r);
            rows[0] = {-r.x, -r.y, -r.z};
            rows[1] = w;
            rows[2] = {-d.x, -d.y, -d.z};
            lightFacing = true;
        }
    }
    f32 b[16] = {};
    if (lightFacing) {
        for (u32 i = 0; i < 3; ++i)
            swingWriteRow(b + 4 * i, rows[i], 0.0f);
        // The fourth row stays zero apart from this one, so the light-facing matrix has no
        // translation.
        b[15] = 1.0f;
    } else {
        // asin is defined on [-1, 1] only; a view direction a rounding step longer stays there.
        const f32 y = std::clamp(ctx->getViewDirection()->y, -1.0f, 1.0f);
        // Rows 1 and 2 of the inverse view are turned about row 0 by this angle, while rows 0 and
        // 3 are copied. A view y of 0.5 gives -30 degrees, so row 1 becomes 0.866 * m1 - 0.5 * m2
        // and row 2 becomes 0.5 * m1 + 0.866 * m2.
        const f32 theta = -std::asin(y);
        const f32 c = std::cos(theta);
        const f32 s = std::sin(theta);
        const Matrix44& m = *ctx->getInverseViewMatrix();
        for (u32 k = 0; k < 4; ++k) {
            b[k] = m.m[0][k];
            b[4 + k] = c * m.m[1][k] + s * m.m[2][k];
            b[8 + k] = -s * m.m[1][k] + c * m.m[2][k];
            b[12 + k] = m.m[3][k];
        }
    }
    // (-B0 - B1) - (B0 - B1): the direction opposite to row 0.
    const SwingVec3 v = swingNormalised(
        {(-b[0] - b[4]) - (b[0] - b[4]), (-b[1] - b[5]) - (b[1] - b[5]), (-b[2] - b[6]) - (b[2] - b[6])});
    f32* block = ctx->allocConstants(S::kBillboardBlock);
    // When no constants can be had the block is skipped; the rows are not kept anywhere.
    if (block == nullptr)
        return;
    std::copy(b, b + 16, block);
    // The direction follows the 16 matrix words as words 16 to 18.
    block[16] = v.x;
    block[17] = v.y;
    block[18] = v.z;
}
