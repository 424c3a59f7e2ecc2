#include "game/shell/side_unit.h"

#include "engine/app/resource/resource_manager.h"
#include "engine/render/device/render_target_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_records.h"
#include "engine/render/execution/render_draw.h"
#include "engine/render/execution/render_system.h"
#include "game/program/base/host_link.h"
#include "game/shell/resource_presence.h"
#include "game/shell/vbd_unit.h"

#include <cstdio>
#include <cstring>

DV_DEFINE_CLASS(uSide)

// No portraits ship with the project: the codes are its own, one a character byte, and the bars stay
// empty until a data folder brings pictures under these names.
const char* const uSide::kCharacterCode[kCharacterCodes] = {
    "p00", "p01", "p02", "p03", "p04", "p05", "p06", "p07", "p08", "p09", "p10",
    "p11", "p12", "p13", "p14", "p15", "p16", "p17", "p18", "p19", "p20", "p21",
    "p22", "p23", "p24", "p25", "p26", "p27", "p28", "p29", "p30", "p31", "p31",
};

namespace {

constexpr const char* kSideSuffix[2] = {"l", "r"};
constexpr u32 kMaxCharacterByte = uSide::kCharacterCodes - 1;
constexpr u32 kSidePass = 1;     // the display unit's pass
constexpr u32 kSidePriority = 1; // after the display unit's clear and picture
constexpr const char* kWideTarget = "Varika\\rtt_hd";

} // namespace

uSide::uSide() {
    setDrawMode(1);
    setMove(true);
    setDrawEnable(true);
    board::gBoardHostLink.character[0] = 0;
}

uSide::~uSide() {
    for (auto& pair : mpTexture)
        for (rTexture*& texture : pair)
            if (texture != nullptr) {
                cResource::release(texture);
                texture = nullptr;
            }
}

void uSide::init() {
    loadTextures();
}

void uSide::loadTextures() {
    sResource* resources = sResource::mpInstance;
    if (resources == nullptr)
        return;
    for (u32 code = 0; code < kCharacterCodes; ++code)
        for (u32 side = 0; side < 2; ++side) {
            char path[64];
            std::snprintf(path, sizeof path, "%s\\%s_%s_%s_BM_HQ_NOMIP", "vqx7", "vqx7", kCharacterCode[code],
                          kSideSuffix[side]);
            // A missing file would be fatal to the loader: only a portrait that is there is asked for.
            const bool present = resourceAvailable(*resources, &rTexture::sDTI, path);
            cResource* loaded = present ? resources->create(&rTexture::sDTI, path, 1) : nullptr;
            if (loaded != nullptr && (loaded->hasFailed() || !loaded->isLoaded())) {
                cResource::release(loaded);
                loaded = nullptr;
            }
            // A slot given its portrait already keeps it when no file is there.
            if (loaded != nullptr)
                setPortrait(code, side, static_cast<rTexture*>(loaded));
        }
}

void uSide::setPortrait(u32 index, u32 side, rTexture* texture) {
    if (index >= kCharacterCodes || side >= 2) {
        if (texture != nullptr)
            cResource::release(texture);
        return;
    }
    if (mpTexture[index][side] != nullptr)
        cResource::release(mpTexture[index][side]);
    mpTexture[index][side] = texture;
}

rTexture* uSide::portrait(u32 index, u32 side) const {
    return index < kCharacterCodes && side < 2 ? mpTexture[index][side] : nullptr;
}

void uSide::move() {
    if (const sRender* render = sRender::spInstance) {
        mScreenWidth = static_cast<s32>(render->getPresentWidth());
        mScreenHeight = static_cast<s32>(render->getPresentHeight());
    }
    setDraw(mScreenWidth == 1280);
}

u32 uSide::bars(Bar (&out)[2]) const {
    const s32 top = (mScreenHeight - kBarHeight) / 2;
    for (u32 player = 0; player < 2; ++player) {
        u32 character = board::gBoardHostLink.character[player];
        if (character > kMaxCharacterByte)
            character = kMaxCharacterByte;
        rTexture* texture = mpTexture[character][player];
        if (texture == nullptr)
            return 0;
        const s32 left = player == 0 ? 0 : mScreenWidth - kBarWidth;
        out[player] = {texture, left, top, left + kBarWidth, top + kBarHeight};
    }
    return 2;
}

void uSide::draw(cDraw* draw) {
    Bar bar[2];
    if (bars(bar) == 0 || mScreenWidth <= 0 || mScreenHeight <= 0)
        return;
    // The bars go into the wide screen's target beside the board's picture, after the display unit
    // has cleared it and drawn the picture there.
    sResource* resources = sResource::mpInstance;
    u64 key = 0;
    auto* target = resources != nullptr && sResource::makeKey(&rRenderTargetTexture::sDTI, kWideTarget, &key)
                       ? static_cast<rRenderTargetTexture*>(resources->find(key))
                       : nullptr;
    // The display unit holds the target for the frame; the reference find added goes back at once.
    nDraw::RenderTargetView* view = target != nullptr ? target->getRenderTargetView() : nullptr;
    if (target != nullptr)
        resources->release(target);
    if (view == nullptr)
        return;
    draw->setPass(kSidePass, false);
    draw->setSortPriority(kSidePriority);
    draw->pushTag(1, "Side");
    draw->setRenderTarget(view, nullptr, 0);
    Matrix44 identity;
    for (u32 i = 0; i < 4; ++i)
        identity.m[i][i] = 1.0f;
    const s32 viewport[4] = {0, 0, mScreenWidth, mScreenHeight};
    draw->setViewProjection(&identity, &identity, viewport, 100.0f);
    const f32 width = static_cast<f32>(mScreenWidth), height = static_cast<f32>(mScreenHeight);
    for (const Bar& b : bar) {
        nDraw::Texture* texture = b.texture->getTexture();
        if (texture == nullptr)
            continue;
        // The picture row by row, on the same textured-line technique as the board's picture.
        draw->setTechnique(uVBD::kLineTechnique, 0);
        draw->setTexture(RenderDrawParam::kSourceTexture, texture);
        draw->setLayout(0, uVBD::kLineLayout);
        draw->setTopology(DrawTopology::LineList);
        const f32 left = -1.0f + 2.0f * static_cast<f32>(b.left) / width;
        const f32 right = -1.0f + 2.0f * static_cast<f32>(b.right) / width;
        for (s32 row = b.top; row < b.bottom; ++row) {
            const f32 y = 1.0f - 2.0f * (static_cast<f32>(row) + 0.5f) / height;
            const f32 v = (static_cast<f32>(row - b.top) + 0.5f) / static_cast<f32>(kBarHeight);
            draw->beginPrimitive();
            if (auto* vertex = static_cast<u8*>(draw->allocVertices(2, uVBD::kLineStride))) {
                const f32 a[4] = {left, y, 0.0f, v}, c[4] = {right, y, 1.0f, v};
                std::memcpy(vertex, a, sizeof a);
                std::memcpy(vertex + 16, &uVBD::kLineColour, 4);
                std::memcpy(vertex + 20, c, sizeof c);
                std::memcpy(vertex + 36, &uVBD::kLineColour, 4);
            }
            draw->endPrimitive();
        }
    }
    draw->popTag();
}
