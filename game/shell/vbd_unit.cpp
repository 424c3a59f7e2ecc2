#include "game/shell/vbd_unit.h"

#include "engine/core/reflection/property_list.h"
#include "engine/render/device/render_target_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_records.h"
#include "engine/render/execution/render_draw.h"
#include "engine/render/execution/render_system.h"
#include "game/shell/video_renderer.h"

#include <cstring>
#include <new>

DV_DEFINE_CLASS(uVBD)

namespace {

constexpr u32 kTextureWidth = 512;
constexpr u32 kTextureHeight = 256;
constexpr u32 kTextureFormat = 29; // A1R5G5B5
constexpr u32 kTextureUsage = 4;   // managed: lockable
constexpr u32 kTextureFlags = 0x10;
constexpr u32 kPitch = 1024;
constexpr u32 kCopyOffset = board::kVisibleTop * kPitch;   // row 16
constexpr u32 kCopyBytes = board::kVisibleHeight * kPitch; // 224 rows
constexpr u32 kTextureBytes = kTextureHeight * kPitch;     // the whole level

nDraw::Texture* makeVbdTexture() {
    void* memory = nDraw::Texture::operator new(sizeof(nDraw::Texture), 16);
    if (memory == nullptr)
        return nullptr;
    return new (memory) nDraw::Texture(kTextureWidth, kTextureHeight, 1, 1, kTextureFormat, kTextureUsage,
                                       kTextureFlags, nullptr, nullptr);
}

// Writes `bytes` at `offset` of level 0 (the whole level is cleared when `source` is null); nothing
// when the level cannot be locked with the pitch the copy relies on.
void writeVbdLevel(nDraw::Texture* texture, const void* source, u32 offset, u32 bytes) {
    if (texture == nullptr)
        return;
    nDraw::LockedRect rect;
    texture->lock(&rect, 0, 0, nullptr);
    if (rect.pointer != nullptr && rect.pitch == kPitch) {
        u8* bits = static_cast<u8*>(rect.pointer);
        if (source != nullptr)
            std::memcpy(bits + offset, source, bytes);
        else
            std::memset(bits, 0, kTextureBytes);
    }
    texture->unlock(0);
}

} // namespace

uVBD::uVBD(const board::FrameBuffer* source) : mpSource(source) {
    setDrawMode(1);
    setMove(true);
    setDraw(true);
    setDrawEnable(true);
}

uVBD::~uVBD() {
    setSource(nullptr);
    for (nDraw::Texture*& texture : mpTexture)
        if (texture != nullptr) {
            texture->release();
            texture = nullptr;
        }
}

void uVBD::setSource(rRenderTargetTexture* target) {
    if (target != nullptr)
        cResource::addRef(target);
    if (mpRenderTarget != nullptr)
        cResource::release(mpRenderTarget);
    mpRenderTarget = target;
}

void uVBD::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    list->append(DvProperty(this, "mRateX", PT::F32, 0, &mRateX));
    list->append(DvProperty(this, "mRateY", PT::F32, 0, &mRateY));
    cUnit::registerProperties(list);
}

void uVBD::init() {
    createTextures();
}

void uVBD::createTextures() {
    for (nDraw::Texture*& texture : mpTexture) {
        if (texture == nullptr)
            texture = makeVbdTexture();
        writeVbdLevel(texture, nullptr, 0, 0);
    }
}

void uVBD::move() {
    if (const sRender* render = sRender::spInstance) {
        mScreenWidth = static_cast<s32>(render->getPresentWidth());
        mScreenHeight = static_cast<s32>(render->getPresentHeight());
    }
    mRateX = mScreenWidth == 1280 ? 0.0f : 0.125f;
    mTextureIndex ^= 1;
    if (mpSource != nullptr)
        writeVbdLevel(mpTexture[mTextureIndex], reinterpret_cast<const u8*>(mpSource->pixels) + kCopyOffset,
                      kCopyOffset, kCopyBytes);
}

void uVBD::draw(cDraw* draw) {
    nDraw::RenderTargetView* view =
        mpRenderTarget != nullptr ? mpRenderTarget->getRenderTargetView() : nullptr;
    nDraw::Texture* target = mpRenderTarget != nullptr ? mpRenderTarget->getTexture() : nullptr;
    if (view == nullptr || target == nullptr)
        return;
    const s32 width = static_cast<s32>(target->getWidth());
    const s32 height = static_cast<s32>(target->getHeight());
    const s32 screenWidth = mScreenWidth != 0 ? mScreenWidth : width;
    const s32 screenHeight = mScreenHeight != 0 ? mScreenHeight : height;

    draw->setPass(0, false);
    draw->pushTag(1, "VBD");
    Matrix44 identity;
    for (u32 i = 0; i < 4; ++i)
        identity.m[i][i] = 1.0f;
    const s32 viewport[4] = {0, 0, width, height};
    draw->setViewProjection(&identity, &identity, viewport, 100.0f);

    draw->setPass(1, false);
    draw->setRenderTarget(view, nullptr, 0);
    const f32 black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    draw->clear(kClearColourMask, black, 1.0f, 0);

    draw->setTechnique(kLineTechnique, 0);
    draw->setTexture(RenderDrawParam::kSourceTexture, mpTexture[mTextureIndex]);
    draw->setLayout(0, kLineLayout);
    draw->setTopology(DrawTopology::TriangleStrip);

    // 224 board lines on 448 (or 672) screen lines, centred; the picture is 960 wide between the
    // side bars of a 1280-wide screen. One stretched quad: screen line i shows texture row
    // 16 + i * 224 / n and column x texture column 64 + x * 384 / width, sampled at the nearest
    // texel. The coordinates sit half a screen line down and a tenth of a texel right of the
    // texels' edges, so no rounding of the interpolation moves a pixel into the texel before.
    const bool wide = screenWidth == 1280;
    const s32 lines = wide ? 672 : 448;
    const f32 g = static_cast<f32>((screenHeight - lines) / 2 * 2) / static_cast<f32>(screenHeight);
    const f32 t = 1.0f - g;
    const f32 left = wide ? -0.75f : -1.0f;
    const f32 right = -left;
    const f32 du = 0.1f / static_cast<f32>(kTextureWidth);
    const f32 dv = 0.5f * 0.875f / static_cast<f32>(lines);
    const f32 u0 = 0.125f + du, u1 = 0.875f + du, v0 = 0.0625f + dv, v1 = 0.9375f + dv;
    draw->beginPrimitive();
    if (auto* vertex = static_cast<u8*>(draw->allocVertices(4, kLineStride))) {
        const f32 corners[4][4] = {
            {left, t, u0, v0}, {left, -t, u0, v1}, {right, t, u1, v0}, {right, -t, u1, v1}};
        for (const auto& corner : corners) {
            std::memcpy(vertex, corner, sizeof corner);
            std::memcpy(vertex + sizeof corner, &kLineColour, 4);
            vertex += kLineStride;
        }
    }
    draw->endPrimitive();
    draw->popTag();
}
