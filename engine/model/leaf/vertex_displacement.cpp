/*
 * Samples two Hermite curves into the rows of a small texture and copies that texture into a
 * render target with a screen quad. Setting the target takes a reference to it and makes two curve
 * textures of the target's size and format; draw fills the one for the current frame parity, then
 * records the copy. Without a target, or with one whose format cannot hold the curves, there are
 * no curve textures and draw does nothing. Replacing the target or destroying the unit releases
 * both.
 */
#include "engine/model/leaf/vertex_displacement.h"

#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/execution/render_system.h"
#include "port/sys/log.h"

#include <cstring>

DV_DEFINE_CLASS(uVtxDisplacementCtrl)

namespace {

using PT = PropertyType;
namespace PA = PropertyAttribute;

// The copy technique's source texture and its output switch.
constexpr u32 kVtxDispSourceTexture = 790;
constexpr u32 kVtxDispCopyOutput = 996;
constexpr u32 kVtxDispCurveAttr = PA::Tool0800;
constexpr u16 kVtxDispTagFlags = 1;
// The copy's fixed-function word: no alpha test, compare always, reference 0, fixed alpha usable,
// as a new record.
constexpr u32 kVtxDispCopyFlagsKept = 0xFFE8003Fu;
// Together with the mask above, this clears bits 6 to 18 and bit 20 and sets bits 0, 3, 4, 5 and
// 19. Bits 1, 2 and 21 upward keep what the context had.
constexpr u32 kVtxDispCopyFlagsSet = 0x80039u;

u32 vtxDispBufferIndex() {
    const sRender* render = sRender::spInstance;
    // Alternates between 0 and 1, so the texture filled this frame is not the one the previous
    // frame's copy reads. Without a render system the index stays 0.
    return render != nullptr ? render->mFrameParity & 1u : 0u;
}

nDraw::RenderTargetView* vtxDispTargetView(const nDraw::Texture* texture) {
    if (texture == nullptr || texture->mViewCount == 0 || texture->mpRenderTargetViews == nullptr)
        return nullptr;
    return texture->mpRenderTargetViews[0];
}

// The property getter has to return a reference, but getRTTexture returns by value, so the pointer
// is parked in a per-thread variable. The next call on the same thread overwrites it, so the
// result must be read at once.
cResource* const& vtxDispReadTarget(uVtxDisplacementCtrl* unit) {
    thread_local cResource* held;
    held = unit->getRTTexture();
    return held;
}
void vtxDispWriteTarget(uVtxDisplacementCtrl* unit, cResource* const& resource) {
    unit->setRTTexture(resource);
}

} // namespace

// Key 0 is (0, 0) and key 1 is (1, 1); the other six repeat the end point, so the curve ends at t
// = 1.
HermiteCurve uVtxDisplacementCtrl::identityRamp() {
    HermiteCurve curve;
    for (u32 i = 0; i < 8; ++i) {
        curve.pos[i] = i == 0 ? 0.0f : 1.0f;
        curve.val[i] = i == 0 ? 0.0f : 1.0f;
    }
    return curve;
}

uVtxDisplacementCtrl::uVtxDisplacementCtrl() : mCurve(identityRamp()), mCurve2(identityRamp()) {
    mDrawMode = 1;
}

uVtxDisplacementCtrl::~uVtxDisplacementCtrl() {
    if (mpRTTexture != nullptr)
        cResource::release(mpRTTexture);
    mpRTTexture = nullptr;
    releaseCurveTextures();
}

// Leaves the slots null, so it can run again without releasing twice, and draw sees that there is
// nothing to fill.
void uVtxDisplacementCtrl::releaseCurveTextures() {
    for (nDraw::Texture*& texture : mpCurveTexture) {
        if (texture != nullptr)
            texture->release();
        texture = nullptr;
    }
}

// No reference is added; the pointer stays good only as long as the unit or someone else holds the
// resource.
cResource* uVtxDisplacementCtrl::getRTTexture() const {
    return mpRTTexture;
}

bool uVtxDisplacementCtrl::canHoldCurves(u32 format) {
    // A depth format has no colour view to copy into, and the device makes no plain texture of it.
    if (!isRenderTargetFormat(format))
        return false;
    const nDraw::TextureFormatInfo* info = nDraw::textureFormatInfo(format);
    return info != nullptr && info->bitsPerPixel >= kMinTexelBits;
}

// A resource of the wrong kind is refused before anything changes, so the former target stays in
// use. Null clears the target.
void uVtxDisplacementCtrl::setRTTexture(cResource* resource) {
    if (resource != nullptr && !resource->isKindOf(&rTexture::sDTI)) {
        PORT_LOG_WARNING("model", "uVtxDisplacementCtrl: %s is no texture resource", resource->mPath);
        return;
    }
    if (resource != nullptr)
        cResource::addRef(resource);
    if (mpRTTexture != nullptr)
        cResource::release(mpRTTexture);
    releaseCurveTextures();
    mpRTTexture = static_cast<rTexture*>(resource);
    if (mpRTTexture == nullptr)
        return;
    const nDraw::Texture* target = mpRTTexture->getTexture();
    // The resource is kept even without a texture, but no curve textures are made; the target has
    // to be set again once its texture exists.
    if (target == nullptr)
        return;
    if (!canHoldCurves(target->getFormat())) {
        PORT_LOG_WARNING(
            "model", "uVtxDisplacementCtrl: target %s of format %u is no colour format of %u bits a texel",
            mpRTTexture->mPath, target->getFormat(), kMinTexelBits);
        return;
    }
    // Both take the target's size as it is now. They are not remade if the target's texture
    // changes later.
    for (nDraw::Texture*& texture : mpCurveTexture)
        texture =
            new (size_t{16}) nDraw::Texture(target->getWidth(), target->getHeight(), 1, 1,
                                            target->getFormat(), 0, kCurveTextureFlags, nullptr, nullptr);
}

// Writes one float every four bytes, so the row must have room for width * 4 bytes. A width of 4
// samples t at 0, 1/3, 2/3 and 1, both ends included.
void uVtxDisplacementCtrl::writeCurveRow(const HermiteCurve& curve, u32 width, void* row) {
    auto* out = static_cast<u8*>(row);
    for (u32 i = 0; i < width; ++i) {
        // One texel has no ramp (0 / 0): it gets 0, as a t past the curve's end does.
        const f32 t = width > 1 ? static_cast<f32>(i) / static_cast<f32>(width - 1) : 2.0f;
        const f32 value = t <= 1.0f ? curve.evaluate(t) : 0.0f;
        std::memcpy(out + size_t{i} * sizeof(f32), &value, sizeof(f32));
    }
}

void uVtxDisplacementCtrl::draw(cDraw* ctx) {
    if (mpRTTexture == nullptr)
        return;
    nDraw::Texture* curves = mpCurveTexture[vtxDispBufferIndex()];
    if (curves == nullptr)
        return;
    // The target may have been remade since it was set: its current texture must still take the
    // copy texel for texel.
    nDraw::Texture* target = mpRTTexture->getTexture();
    nDraw::RenderTargetView* view = vtxDispTargetView(target);
    if (view == nullptr || !canHoldCurves(target->getFormat()) || !canHoldCurves(curves->getFormat()))
        return;

    const u32 width = curves->getWidth();
    const u32 height = curves->getHeight();
    nDraw::LockedRect locked;
    // The old contents are discarded, so each used row is written afresh on every draw.
    curves->lock(&locked, 0, nDraw::Texture::kLockDiscard, nullptr);
    if (locked.pointer != nullptr) {
        auto* rows = static_cast<u8*>(locked.pointer);
        writeCurveRow(mCurve, width, rows);
        // The second curve has a row only in a texture of exactly this height; at other heights
        // mCurve2 is not written.
        if (height == kTwoCurveHeight)
            writeCurveRow(mCurve2, width, rows + size_t{kSecondCurveRow} * locked.pitch);
    }
    curves->unlock(0);

    ctx->setPass(0, false);
    ctx->mPassWord &= 31u; // no sort value: the pass number alone
    // Each early return lies above this line, so the push is always matched by the pop at the end.
    ctx->pushTag(kVtxDispTagFlags, "Tattoo");
    ctx->setFilterState();
    ctx->mShaderFlags = (ctx->mShaderFlags & kVtxDispCopyFlagsKept) | kVtxDispCopyFlagsSet;
    ctx->setParameterEntry(kVtxDispCopyOutput, kVtxDispCopyOutput);
    ctx->setTechnique(DrawParam::kUtilityTechnique, 0);
    ctx->setTexture(kVtxDispSourceTexture, curves);
    ctx->setRenderTarget(view, nullptr, 0);
    if (sRender* render = sRender::spInstance) {
        // The destination is the target's current size and the source is the curve texture's. They
        // differ only if the target was remade at another size, and then the quad covers the whole
        // new target.
        const s32 destination[4] = {0, 0, static_cast<s32>(target->getWidth()),
                                    static_cast<s32>(target->getHeight())};
        const s32 source[4] = {0, 0, static_cast<s32>(width), static_cast<s32>(height)};
        const s32 size[2] = {static_cast<s32>(width), static_cast<s32>(height)};
        render->drawScreenQuad(ctx, destination, source, size, 0, false);
    }
    ctx->popTag();
}

void uVtxDisplacementCtrl::registerProperties(DvPropertyList* list) {
    // Goes through accessors rather than a member address, so a change made from a tool still
    // passes the kind check, the reference counting and the remaking of the curve textures.
    list->append(DvProperty(this, "mpRTTexture", "resource", propertyGetter<PT::Custom, &vtxDispReadTarget>(),
                            propertySetter<PT::Custom, &vtxDispWriteTarget>(), PA::Accessor));
    // The curves are registered by address, so the list must not be used after the unit is gone.
    // Edits reach the texture at the next draw.
    list->append(DvProperty(this, "mCurve", PT::HermiteCurve, kVtxDispCurveAttr, &mCurve));
    list->append(DvProperty(this, "mCurve2", PT::HermiteCurve, kVtxDispCurveAttr, &mCurve2));
    // The base's entries come last, after the unit's own three.
    cUnit::registerProperties(list);
}
