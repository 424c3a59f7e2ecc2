/*
 * Shows a board frame buffer on the screen through a display unit, an image plane and a colour
 * correction, and checks the result by reading the display unit's texture back. The chain's start
 * links its units through one render target; the scene's start fills the buffer, makes the
 * portraits, starts the chain and adds the side unit. endFrame compares and prints first and only
 * then writes the next pattern, since the buffer must still hold the picture the frame used. The
 * scene also writes the characters into the global gBoardHostLink, which its destructor puts back.
 */
#include "tools/apprun/apprun_board_display_scene.h"

#include "engine/app/resource/resource_manager.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/render_target_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/shader/shader_system.h"
#include "engine/scene/filter/image_plane_filter.h"
#include "engine/scene/tone/color_correct_filter.h"
#include "game/program/base/host_link.h"
#include "game/shell/side_unit.h"
#include "game/shell/vbd_unit.h"
#include "game/shell/video_renderer.h"
#include "tests/fixtures/effect/memory_resources.h"
#include "tools/maketex/tex_build.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The image plane's place among the filters, the game area's.
constexpr u32 kBoardImagePlanePriority = 5000;
// In bytes: 512 texels of two bytes. endFrame compares this many bytes in a row.
constexpr u32 kBoardTexturePitch = 1024;
constexpr u32 kPortraitFormat = 29; // A1R5G5B5, as the board's textures

// Takes the unit over in either case: the manager owns it on true, and it is already deleted on
// false, so the caller must not use the pointer then.
bool addSceneUnit(sUnit& units, u32 line, cUnit* unit) {
    if (units.add(line, unit))
        return true;
    delete unit;
    return false;
}

// A 5-bit component as the 8 bits that pack back to it exactly.
u8 widened(u32 component) {
    // The top bits are repeated at the bottom: 31 gives 248 | 7 = 255, and 16 gives 128 | 4 = 132,
    // which shifted right by 3 is 16 again.
    return static_cast<u8>(component << 3 | component >> 2);
}

std::vector<u8> portraitFile(u32 code, u32 side) {
    maketex::Picture picture;
    picture.width = kBoardDisplayPortraitWidth;
    picture.height = kBoardDisplayPortraitHeight;
    picture.texels.resize(size_t{picture.width} * picture.height);
    for (u32 y = 0; y < picture.height; ++y)
        for (u32 x = 0; x < picture.width; ++x) {
            const u16 texel = boardDisplayPortraitTexel(code, side, x, y);
            // Bits 10 to 14 come first, then 5 to 9, then 0 to 4, so 0x7C00 becomes 255, 0, 0. The
            // texel's top bit is not carried over; alpha is fixed at 255.
            picture.texels[size_t{y} * picture.width + x] = {
                widened(texel >> 10 & 31u), widened(texel >> 5 & 31u), widened(texel & 31u), 255};
        }
    maketex::TexOptions options;
    options.format = kPortraitFormat;
    // The file version the texture loader takes: the shader system's.
    const sShader2* shader = sShader2::spInstance;
    options.gammaCorrect = shader != nullptr && shader->gammaCorrectRead();
    std::vector<u8> bytes;
    std::string error;
    if (!maketex::buildTexFile(options, {picture}, bytes, error))
        std::fprintf(stderr, "apprun: board-display: portrait %s: %s\n", uSide::kCharacterCode[code],
                     error.c_str());
    return bytes;
}

// Overwrites the pixels in place, so the address given to the display unit stays the same from
// pattern to pattern.
void fillPattern(board::FrameBuffer& buffer, u32 pattern) {
    for (u32 y = 0; y < board::kFrameHeight; ++y)
        for (u32 x = 0; x < board::kFrameWidth; ++x)
            buffer.pixels[y][x] = boardDisplayPixel(x, y, pattern);
}

} // namespace

// The source is passed on as a bare pointer, so the caller keeps the buffer alive for as long as
// the display unit reads it. On failure the target is released with the chain, while units already
// added stay with the manager.
std::unique_ptr<BoardDisplayChain> BoardDisplayChain::start(sUnit& units, u32 line,
                                                            const board::FrameBuffer* source) {
    const sRender* render = sRender::spInstance;
    // Without a render system both sizes are 0, which the size test below refuses, so that case
    // needs no error path of its own.
    const s32 width = render != nullptr ? static_cast<s32>(render->getPresentWidth()) : 0;
    const s32 height = render != nullptr ? static_cast<s32>(render->getPresentHeight()) : 0;
    if (!((width == 640 && height == 480) || (width == 1280 && height == 768))) {
        std::fprintf(stderr,
                     "apprun: the board's picture is drawn at 640 x 480 or 1280 x 768 (--hd), not %d x %d\n",
                     width, height);
        return nullptr;
    }
    sResource* resources = sResource::mpInstance;
    const char* path = width == 1280 ? "Varika\\rtt_hd" : "Varika\\rtt_sd";
    std::unique_ptr<BoardDisplayChain> chain(new BoardDisplayChain());
    chain->mWidth = width;
    chain->mHeight = height;
    if (resources != nullptr)
        chain->mpTarget =
            static_cast<rRenderTargetTexture*>(resources->create(&rRenderTargetTexture::sDTI, path, 1));
    // The resource can exist without a texture behind it, so both are tested. The chain already
    // holds the target here, and its destructor releases it on this return.
    if (chain->mpTarget == nullptr || chain->mpTarget->getTexture() == nullptr) {
        std::fprintf(stderr, "apprun: the screen target %s did not load (--data)\n", path);
        return nullptr;
    }
    auto* display = new uVBD(source);
    // The display unit and the image plane are given the same target; that shared resource is what
    // joins them.
    display->setSource(chain->mpTarget);
    auto* plane = new uImagePlaneFilter();
    plane->mPriority = kBoardImagePlanePriority;
    plane->setTexture(chain->mpTarget);
    auto* correction = new uColorCorrectFilter();
    correction->mParam.mGamma = {kBoardDisplayGamma, kBoardDisplayGamma, kBoardDisplayGamma, 0.0f};
    const bool added = addSceneUnit(units, line, display);
    // A refused display unit has been deleted by now, so its pointer is kept only when the manager
    // took it.
    chain->mpDisplay = added ? display : nullptr;
    if (!added || !addSceneUnit(units, line, plane) || !addSceneUnit(units, line, correction)) {
        std::fprintf(stderr, "apprun: the board's picture units could not be added\n");
        return nullptr;
    }
    return chain;
}

BoardDisplayChain::~BoardDisplayChain() {
    if (mpTarget != nullptr)
        cResource::release(mpTarget);
}

struct BoardDisplayScene::Parts {
    std::unique_ptr<board::FrameBuffer> buffer = std::make_unique<board::FrameBuffer>();
    std::unique_ptr<BoardDisplayChain> chain;
    uSide* side = nullptr; // owned by the unit manager
    std::vector<effect_fixtures::HeldResource> portraits;
    // Copied when Parts is constructed, the first step of start, and so before the side unit's
    // constructor changes the link.
    board::BoardHostLink savedLink = board::gBoardHostLink;
    std::vector<u16> texels;
};

BoardDisplayScene::BoardDisplayScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

BoardDisplayScene::~BoardDisplayScene() {
    // The destructor's body runs before mParts is destroyed, so the saved copy can still be read.
    board::gBoardHostLink = mParts->savedLink;
}

std::unique_ptr<BoardDisplayScene> BoardDisplayScene::start(sUnit& units, u32 line) {
    auto parts = std::make_unique<Parts>();
    // Pattern 0 is for frame 0; endFrame of frame F leaves pattern F + 1, so each frame is
    // compared with the pattern of its own number.
    fillPattern(*parts->buffer, 0);
    // The portraits are in the resource manager before the side unit asks for them on its first
    // frame, as the game's archive puts them there.
    for (u32 code : kBoardDisplayPortraitCodes)
        for (u32 side = 0; side < 2; ++side) {
            char path[64];
            std::snprintf(path, sizeof path, "vqx7\\vqx7_%s_%s_BM_HQ_NOMIP", uSide::kCharacterCode[code],
                          side == 0 ? "l" : "r");
            effect_fixtures::HeldResource held =
                effect_fixtures::resourceFromBytes(&rTexture::sDTI, path, portraitFile(code, side));
            if (!held || held.as<rTexture>()->getTexture() == nullptr) {
                std::fprintf(stderr, "apprun: board-display: the portrait %s was refused\n", path);
                return nullptr;
            }
            parts->portraits.push_back(std::move(held));
        }
    // The buffer has a heap block of its own, so this address stays valid when parts moves into
    // the scene.
    parts->chain = BoardDisplayChain::start(units, line, parts->buffer.get());
    if (parts->chain == nullptr)
        return nullptr;
    auto* side = new uSide();
    if (!addSceneUnit(units, line, side)) {
        std::fprintf(stderr, "apprun: board-display: the side unit could not be added\n");
        return nullptr;
    }
    parts->side = side;
    // From here on the scene's destructor restores the link, so the scene is made before the
    // characters are written.
    std::unique_ptr<BoardDisplayScene> scene(new BoardDisplayScene(std::move(parts)));
    // After the side unit's constructor, which clears player 1's byte.
    board::gBoardHostLink.character[0] = kBoardDisplayCharacters[0][0];
    board::gBoardHostLink.character[1] = kBoardDisplayCharacters[0][1];
    return scene;
}

void BoardDisplayScene::endFrame(u32 frame) {
    Parts& p = *mParts;
    uVBD* display = p.chain->display();
    const s32 index = display->textureIndex();
    // The texture this frame copied into, row by row against the frame buffer.
    u32 copied = 0, strays = 0;
    // With no texture, no locked pointer or another pitch, both counts stay 0 and the line is
    // still printed.
    if (nDraw::Texture* texture = display->texture(static_cast<u32>(index))) {
        nDraw::LockedRect rect;
        texture->lock(&rect, 0, 0, nullptr);
        if (rect.pointer != nullptr && rect.pitch == kBoardTexturePitch)
            for (u32 y = 0; y < texture->getHeight(); ++y) {
                // The pitch counts bytes, so the row offset is added before the cast to texels.
                const u16* row =
                    reinterpret_cast<const u16*>(static_cast<const u8*>(rect.pointer) + y * rect.pitch);
                const bool inside = y >= board::kVisibleTop && y < board::kVisibleTop + board::kVisibleHeight;
                if (inside) {
                    // Texture row y is held against buffer row y, with no shift by kVisibleTop.
                    // One differing byte leaves the row uncounted, so a full match prints copied
                    // equal to kVisibleHeight.
                    copied += std::memcmp(row, p.buffer->pixels[y], kBoardTexturePitch) == 0;
                } else {
                    // Outside the visible rows every texel has to be 0; a row with any other value
                    // adds one to strays, however many texels differ.
                    bool clear = true;
                    for (u32 x = 0; x < board::kFrameWidth; ++x)
                        clear = clear && row[x] == 0;
                    strays += !clear;
                }
            }
        texture->unlock(0);
    }
    std::printf("board-display frame %u: pattern %u texture %d rows %u-%u copied %u of %u other %u; bars",
                frame, frame, index, board::kVisibleTop, board::kVisibleTop + board::kVisibleHeight - 1,
                copied, board::kVisibleHeight, strays);
    uSide::Bar bars[2];
    // A side unit that is not drawing counts as having no bars, and bars is then left unread.
    const u32 count = p.side->getDraw() ? p.side->bars(bars) : 0;
    std::printf(" %u", count);
    for (u32 b = 0; b < count; ++b) {
        const char* code = "?";
        // A bar's code is found by comparing texture pointers, with the bar's index b serving as
        // the side: 0 left, 1 right. If no portrait matches, the question mark stays.
        for (u32 c = 0; c < uSide::kCharacterCodes; ++c)
            if (p.side->portrait(c, b) == bars[b].texture)
                code = uSide::kCharacterCode[c];
        std::printf(" %d,%d-%d,%d %s_%s", bars[b].left, bars[b].top, bars[b].right, bars[b].bottom, code,
                    b == 0 ? "l" : "r");
    }
    std::printf("\n");
    std::fflush(stdout);

    // The next frame's board and characters.
    fillPattern(*p.buffer, frame + 1);
    // The three pairs take turns, kBoardDisplayPairFrames frames each. When frame + 1 reaches
    // three times that number, the quotient is 3 and 3 % 3 = 0 brings back the pair that start
    // set.
    const u8* pair = kBoardDisplayCharacters[((frame + 1) / kBoardDisplayPairFrames) % 3];
    board::gBoardHostLink.character[0] = pair[0];
    board::gBoardHostLink.character[1] = pair[1];
}
