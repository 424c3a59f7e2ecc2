/*
 * Keeps the two players' names as rasterised strips and turns the platform system's fields into
 * the overlay's quads. init() makes the textures; then move() redraws the strips whose names have
 * changed, and draw() takes the present size, lays out the quads and hands them with the textures
 * to the installed drawer. A strip exists twice, as pixels in the unit and as a texture, and text,
 * width, pixels and texture have to change together. Without a platform system nothing is laid out
 * and the last names stay.
 */
#include "platform/arcade/system/varika_overlay.h"

#include "engine/app/resource/resource.h"
#include "engine/app/resource/resource_manager.h"
#include "engine/core/reflection/property.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/execution/render_system.h"
#include "platform/arcade/system/varika_ports.h"
#include "platform/arcade/system/varika_system.h"
#include "port/sys/log.h"
#include "port/window/glyph_rasterizer.h"

#include <algorithm>
#include <cstring>
#include <new>

DV_DEFINE_CLASS(uVarika)

namespace {

constexpr const char* kOverlayLog = "varika";
// A 12 x 24 glyph takes 288 bytes and is drawn; one of 40 x 24 takes 960 and only moves the pen.
constexpr u32 kOverlayGlyphLimit = 512; // bytes of one glyph's grey bitmap
constexpr u32 kOverlayFontHeight = 20;
constexpr u32 kStripFormat = 39; // 32-bit colour with opacity
constexpr u32 kStripUsage = 4;   // managed: lockable
constexpr u32 kStripFlags = 0x10;
constexpr u32 kStripPitch = kVarikaStripWidth * 4;
constexpr u32 kOverlayDrawView = 8; // the render system's overlay over the finished picture

// Memory comes from the texture class's own aligned operator new and the object is built in place,
// so it must be given back with release() and not with delete. Gives null when there is no memory.
nDraw::Texture* makeVarikaStripTexture() {
    void* memory = nDraw::Texture::operator new(sizeof(nDraw::Texture), 16);
    if (memory == nullptr)
        return nullptr;
    return new (memory) nDraw::Texture(kVarikaStripWidth, kVarikaStripHeight, 1, 1, kStripFormat, kStripUsage,
                                       kStripFlags, nullptr, nullptr);
}

// The bytes between the two ranges, 0xA0 to 0xDF, stand alone: the half-width katakana of
// Shift-JIS lie there.
bool isOverlayLeadByte(u8 b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// The overlay's font, opened on first use; a missing one is logged once and names draw nothing.
const port::GlyphRasterizer* overlayFont() {
    static std::unique_ptr<port::GlyphRasterizer> font;
    // Kept apart from the pointer, since a null font also means a failed attempt. Without it a
    // missing font would be searched for and logged again at every name change.
    static bool tried = false;
    if (!tried) {
        tried = true;
        std::string error;
        font = port::openGlyphRasterizer(port::defaultOverlayFontPath(), kOverlayFontHeight, error);
        if (!font)
            PORT_LOG_WARNING(kOverlayLog, "no overlay font (%s); player names are not shown", error.c_str());
    }
    return font.get();
}

} // namespace

s32 rasteriseVarikaGlyph(const port::GlyphRasterizer* font, u32 code, u32* strip, s32 x) {
    if (!font)
        return 0;
    port::GreyGlyph glyph;
    // A character the font cannot give takes no room: the next one starts at the same x.
    if (!font->glyph(port::systemCodePoint(code), glyph))
        return 0;
    const size_t size = static_cast<size_t>(glyph.pitch) * glyph.height;
    // An empty bitmap, such as a blank may have, still moves the pen. The last test keeps the loop
    // below from reading past the grey data.
    if (size == 0 || size > kOverlayGlyphLimit || glyph.grey.size() < size)
        return glyph.advance;
    // originY is the height of the bitmap's top above the baseline: with an ascent of 16, an
    // originY of 16 starts at row 0 and one of 10 at row 6.
    const s32 top = font->ascent() - glyph.originY;
    for (u32 row = 0; row < glyph.height; ++row) {
        const s32 y = top + static_cast<s32>(row);
        if (y < 0 || y >= static_cast<s32>(kVarikaStripHeight))
            continue;
        for (u32 i = 0; i < glyph.width; ++i) {
            const s32 column = x + glyph.originX + static_cast<s32>(i);
            if (column < 0 || column >= static_cast<s32>(kVarikaStripWidth))
                continue;
            // Grey runs from 0 to 64. A 65 would give an opacity of 258, which no longer fits the
            // top byte and would turn nearly transparent.
            const u32 grey = std::min<u32>(glyph.grey[static_cast<size_t>(row) * glyph.pitch + i], 64);
            const u32 opacity = grey * 255 / 64;
            // Pixels are replaced, not blended: where two glyph boxes overlap, the later one wins,
            // its clear pixels included.
            strip[static_cast<size_t>(y) * kVarikaStripWidth + column] = (opacity << 24) | 0x00FFFFFFu;
        }
    }
    return glyph.advance;
}

// The strip must hold the full kVarikaStripWidth x kVarikaStripHeight pixels. The returned pen is
// not cut at the strip's edge, so a long name gives a width above 320.
s32 rasteriseVarikaName(const port::GlyphRasterizer* font, const char* text, u32* strip) {
    std::memset(strip, 0, sizeof(u32) * kVarikaStripWidth * kVarikaStripHeight);
    s32 x = 0;
    const u8* p = reinterpret_cast<const u8*>(text ? text : "");
    while (*p) {
        u32 code = *p;
        // A lead byte right before the terminator is taken as a single byte; stepping over two
        // would carry the pointer past the end of the text.
        if (isOverlayLeadByte(*p) && p[1] != 0) {
            code = static_cast<u32>(p[0]) << 8 | p[1];
            p += 2;
        } else {
            p += 1;
        }
        x += rasteriseVarikaGlyph(font, code, strip, x);
    }
    return x;
}

VarikaQuadDrawer& varikaQuadDrawer() {
    static VarikaQuadDrawer drawer = drawVarikaQuads;
    return drawer;
}

uVarika::uVarika() {
    for (std::vector<u32>& strip : mNameStrips)
        strip.assign(static_cast<size_t>(kVarikaStripWidth) * kVarikaStripHeight, 0);
    // Drawn once a frame over the finished picture, before it goes to the display.
    setDrawMode(1);
    // The view is given as a bit mask, so view 8 becomes 256.
    setDrawView(1u << kOverlayDrawView);
    setMove(true);
    setDraw(true);
    setDrawEnable(true);
}

uVarika::~uVarika() {
    for (nDraw::Texture*& strip : mpStripTextures)
        if (strip != nullptr) {
            // The strips were made by this unit and are released directly; the loaded textures
            // below go back through the resource system.
            strip->release();
            strip = nullptr;
        }
    for (cResource*& texture : mpTextures) {
        if (texture)
            cResource::release(texture);
        texture = nullptr;
    }
    mNameTexts[0].release();
    mNameTexts[1].release();
}

// The entries hold the addresses of this unit's members, so the list must not be used after the
// unit is gone.
void uVarika::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    list->append(DvProperty(this, "mCursor[0]", PT::S32, 0, &mCursor[0]));
    list->append(DvProperty(this, "mCursor[1]", PT::S32, 0, &mCursor[1]));
    list->append(DvProperty(this, "mTime[0]", PT::S32, 0, &mTime[0]));
    list->append(DvProperty(this, "mTime[1]", PT::S32, 0, &mTime[1]));
    list->append(DvProperty(this, "mCountDown", PT::S32, 0, &mCountDown));
    cUnit::registerProperties(list);
}

// May be called again: textures already present are kept, while names start over.
void uVarika::createTextures() {
    const char* paths[3] = {kVarikaCellTexturePath, kVarikaCountWidePath, kVarikaCount640Path};
    if (sResource* resources = sResource::mpInstance)
        for (int i = 0; i < 3; ++i)
            if (!mpTextures[i])
                mpTextures[i] = resources->create(&rTexture::sDTI, paths[i], ResourceLoadFlag::LoadNow);
    for (int p = 0; p < 2; ++p) {
        if (mpStripTextures[p] == nullptr)
            mpStripTextures[p] = makeVarikaStripTexture();
        std::fill(mNameStrips[p].begin(), mNameStrips[p].end(), 0u);
        writeStripTexture(p);
        // The remembered text goes together with the pixels. If it stayed, showName() would find
        // the name unchanged and leave the strip blank.
        mNameTexts[p].release();
        mNameWidths[p] = 0;
    }
}

void uVarika::writeStripTexture(s32 player) {
    nDraw::Texture* texture = mpStripTextures[player & 1];
    if (texture == nullptr)
        return;
    nDraw::LockedRect rect;
    texture->lock(&rect, 0, 0, nullptr);
    // The locked rows may be longer than the strip's 1280 bytes, hence the copy row by row;
    // shorter ones would be overrun and are left alone.
    if (rect.pointer != nullptr && rect.pitch >= kStripPitch) {
        const u32* source = mNameStrips[player & 1].data();
        for (u32 y = 0; y < kVarikaStripHeight; ++y)
            std::memcpy(static_cast<u8*>(rect.pointer) + size_t{y} * rect.pitch,
                        source + size_t{y} * kVarikaStripWidth, kStripPitch);
    }
    texture->unlock(0);
}

void uVarika::showName(s32 player, const char* name) {
    const s32 p = player & 1;
    name = name ? name : "";
    const char* shown = mNameTexts[p].empty() ? "" : mNameTexts[p].text();
    // This runs every frame for both players, so the unchanged case ends before any rasterising or
    // texture lock.
    if (std::strcmp(name, shown) == 0)
        return;
    if (*name)
        mNameTexts[p].assign(name);
    else
        mNameTexts[p].release();
    // An empty name is passed without a font: the strip is cleared and the width becomes 0, and
    // the font file is not opened for it.
    mNameWidths[p] = rasteriseVarikaName(*name ? overlayFont() : nullptr, name, mNameStrips[p].data());
    writeStripTexture(p);
}

void uVarika::update() {
    sVarika* system = sVarika::spInstance;
    if (!system)
        return;
    for (int p = 0; p < 2; ++p)
        showName(p, system->mPlayerName[p].empty() ? "" : system->mPlayerName[p].text());
}

std::vector<VarikaQuad> uVarika::layout(s32 viewWidth, s32 viewHeight) {
    sVarika* system = sVarika::spInstance;
    if (!system)
        return {};
    VarikaOverlayInputs in;
    in.serviceState = system->getServiceState();
    in.constInformation = system->mConstInformation;
    in.constInformationOption = system->mConstInformationOption;
    for (int p = 0; p < 2; ++p) {
        in.playerInformation[p] = system->mPlayerInformation[p];
        in.playerAskInformation[p] = system->mPlayerAskInformation[p];
        // The cursor follows the system only while a question is up; afterwards the last position
        // is kept and still passed to the layout.
        if (system->mPlayerAskInformation[p])
            mCursor[p] = system->mPlayerCursor[p];
        // mTime holds the last time that was running, while the layout gets the raw value. After
        // 12 and then -1, mTime is still 12 and the layout sees -1.
        if (system->mPlayerTime[p] >= 0)
            mTime[p] = system->mPlayerTime[p];
        in.playerCursor[p] = mCursor[p];
        in.playerTime[p] = system->mPlayerTime[p];
        in.playerWinCount[p] = system->mPlayerWinCount[p];
        in.playerLoseCount[p] = system->mPlayerLoseCount[p];
        in.playerPoint[p] = system->mPlayerPoint[p];
        in.playerPointOld[p] = system->mPlayerPointOld[p];
        in.nameWidths[p] = mNameWidths[p];
    }
    in.centerInformation = system->mCenterInformation;
    in.centerInformationOption = system->mCenterInformationOption;
    mCountDown = system->getShellCountdown();
    in.countDownMs = mCountDown;
    in.playOver = varikaHostFlags().playOver;
    // Tells the layout whether the cell texture can be used yet; until then it leaves out the
    // quads cut from it.
    in.cellsLoaded = mpTextures[0] && static_cast<cResource*>(mpTextures[0])->isLoaded();
    return layoutVarikaOverlay(in, viewWidth, viewHeight);
}

void uVarika::draw(cDraw* draw) {
    // Without a render system the last known size is used, at first 640 x 480.
    if (sRender* render = sRender::spInstance) {
        mViewWidth = static_cast<s32>(render->getPresentWidth());
        mViewHeight = static_cast<s32>(render->getPresentHeight());
    }
    drawQuads(draw, layout(mViewWidth, mViewHeight), mViewWidth, mViewHeight);
}

void uVarika::drawQuads(cDraw* draw, const std::vector<VarikaQuad>& quads, s32 viewWidth, s32 viewHeight) {
    const VarikaQuadDrawer& drawer = varikaQuadDrawer();
    if (!drawer || quads.empty())
        return;
    nDraw::Texture* textures[kVarikaTextureSlots] = {};
    // The three texture numbers must follow each other from kVarikaTextureCells on, in the order
    // of the paths in createTextures(). A texture that is not loaded stays null, and the standard
    // drawer skips its quads.
    for (int i = 0; i < 3; ++i)
        if (mpTextures[i] != nullptr && mpTextures[i]->isLoaded())
            textures[kVarikaTextureCells + i] = static_cast<rTexture*>(mpTextures[i])->getTexture();
    textures[kVarikaTextureName0] = mpStripTextures[0];
    textures[kVarikaTextureName1] = mpStripTextures[1];
    drawer(draw, quads, textures, viewWidth, viewHeight);
}

void registerVarikaOverlayClass() {
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    registerClass<uVarika>("uVarika", &cUnit::sDTI);
}
