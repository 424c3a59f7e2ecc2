/*
 * Back-ends that carry the test mode's text, sprite, key and sound requests to a canvas, the I/O
 * board and a sound device. Drawing requests come in coordinates from -1 to 1 and pass through
 * toPixel and toRgb before reaching the canvas. Music requests turn two float volumes into one
 * packed word, and a track number into a wave file that is read anew for each play. Requests that
 * cannot be met are dropped or replaced by a beep, so callers get no failure back.
 */
#include "operator/testmode_backends.h"

#include "platform/arcade/qel_io.h"
#include "port/sys/log.h"
#include "port/window/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace hx {

// With extent 640, -1 gives 0, 0 gives 320 and 1 gives 640, one past the last pixel. The range
// test is negated so that NaN fails it too and takes the negative result; converting such values
// to s32 would be undefined.
s32 toPixel(f32 v, s32 extent) {
    const f32 h = static_cast<f32>(extent / 2);
    const f32 p = h + h * v;
    if (!(p > -1e9f && p < 1e9f))
        return p > 0 ? 1000000000 : -1000000000; // a value from nowhere still lands off screen
    return static_cast<s32>(p);
}

namespace {

// Truncates: 0.5 gives 127. The negated test sends NaN to 0 along with the negatives.
u32 componentByte(f32 c) {
    const f32 v = c * 255.0f;
    if (!(v > 0.0f))
        return 0;
    return v >= 255.0f ? 255u : static_cast<u32>(v);
}

} // namespace

u32 toRgb(f32 r, f32 g, f32 b) {
    return componentByte(r) << 16 | componentByte(g) << 8 | componentByte(b);
}

void HXTestModeRenderText_Canvas::process(const TextRequest& request) {
    if (request.text == nullptr || request.text[0] == '\0')
        return;
    const s32 w = static_cast<s32>(mCanvas.width()), h = static_cast<s32>(mCanvas.height());
    const s32 x1 = toPixel(request.x1, w), y1 = toPixel(request.y1, h), x2 = toPixel(request.x2, w);
    const s32 textWidth = port::Canvas::textWidth(request.text);
    s32 x;
    // On a 640 pixel canvas with x from -1 to 1, a text 80 pixels wide starts at 0, 280 or 560 for
    // align 0, 1 or 2. Other values start it at x2.
    switch (request.align) {
    case 0:
        x = x1;
        break;
    case 1:
        x = (x1 + x2) / 2 - textWidth / 2;
        break;
    case 2:
        x = x2 - textWidth;
        break;
    default:
        x = x2;
        break;
    }
    mCanvas.drawText(x, y1, request.text, toRgb(request.r, request.g, request.b), true);
}

void HXTestModeRenderSprite_Canvas::process(const SpriteRequest& request) {
    const s32 w = static_cast<s32>(mCanvas.width()), h = static_cast<s32>(mCanvas.height());
    const s32 x1 = toPixel(request.x1, w), y1 = toPixel(request.y1, h);
    const s32 x2 = toPixel(request.x2, w), y2 = toPixel(request.y2, h);
    const u32 colour = toRgb(request.r, request.g, request.b);
    switch (request.kind) {
    case SpriteRequest::kLine:
        mCanvas.drawLine(x1, y1, x2, y2, colour);
        break;
    case SpriteRequest::kPoint:
        mCanvas.setPixel(x1, y1, colour);
        break;
    case SpriteRequest::kEllipse:
        mCanvas.drawEllipse(x1, y1, x2, y2, colour, 0);
        break;
    case SpriteRequest::kRectangle:
        mCanvas.fillRect(x1, y1, x2, y2, colour);
        break;
    default:
        break;
    }
}

u32 HXTestModeInput_QelIO::read() {
    // The poll comes before the words are fetched, and any result but 1 counts as no key held.
    if (mpIO == nullptr || mpIO->poll() != 1)
        return 0;
    u32 keys = 0;
    // The four words are merged, so a switch on any of them gives the same key.
    for (s32 index = 0; index < 4; ++index) {
        const u32 word = mpIO->getInputWord(index);
        if (word & 0x2000)
            keys |= kKeyUp;
        if (word & 0x1000)
            keys |= kKeyDown;
        if (word & 0x0800)
            keys |= kKeyLeft | kKeyDecrease;
        if (word & 0x0400)
            keys |= kKeyRight | kKeyIncrease;
        if (word & 0x0200)
            keys |= kKeyDecide | kKeyIncrease;
        if (word & 0x8000)
            keys |= kKeyCancel;
        if (word & 0x4000)
            keys |= kKeyDown;
    }
    // The test switch decides, increases and leaves the I/O test at once.
    for (s32 player = 0; player < 2; ++player) {
        if (mpIO->isTestSwitchOn(player))
            keys |= kKeyDecide | kKeyIncrease | kKeyTestSwitch;
    }
    return keys;
}

namespace {

// Scales to 16 bits, then takes 90 for each full 100: 1.0 gives 65535, 655 and at last 58950,
// while anything under 100 becomes 0. NaN is replaced first because std::clamp would let it
// through.
u16 volumeLevel(f32 v) {
    // Clamped first: 1.5 would otherwise wrap in the 16-bit conversion.
    const f32 clamped = std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 1.0f);
    u32 n = static_cast<u32>(clamped * 65535.0f) & 0xFFFF;
    if (n != 0)
        n = (n / 100) * 90;
    return static_cast<u16>(n);
}

} // namespace

u32 volumeWordFor(f32 right, f32 left) {
    return static_cast<u32>(volumeLevel(right)) << 16 | volumeLevel(left);
}

std::string HXTestModeBGM_Sound::trackPath(s32 track) const {
    char name[16];
    std::snprintf(name, sizeof name, "testBGM%02d.wav", static_cast<int>(track));
    return mFolder.empty() ? std::string(name) : mFolder + "/" + name;
}

void HXTestModeBGM_Sound::checkMusicFiles() const {
    for (s32 track = 0; track <= 9; ++track) {
        const std::string path = trackPath(track);
        // With an error code exists() reports failure as false instead of throwing, so an
        // unreachable path is skipped like a missing file.
        std::error_code ec;
        if (!std::filesystem::exists(path, ec))
            continue;
        if (std::string error; !checkWaveFile(path, error))
            PORT_LOG_WARNING("testmode", "%s; the sound test plays the default beep for it", error.c_str());
    }
}

void HXTestModeBGM_Sound::process(const BGMRequest& request) {
    switch (request.command) {
    case BGMRequest::kSetVolume:
        mDevice.setVolumeWord(volumeWordFor(request.rightVolume, request.leftVolume));
        break;
    case BGMRequest::kPlay: {
        // Set before the track is checked, so a track outside 0-9 still changes the volume and
        // leaves the current music alone.
        mDevice.setVolumeWord(volumeWordFor(request.rightVolume, request.leftVolume));
        if (request.track < 0 || request.track > 9)
            break;
        const std::string path = trackPath(request.track);
        WaveData wave;
        std::string error;
        if (!readWaveFile(path, wave, error)) {
            PORT_LOG_WARNING("testmode", "%s; the default beep instead", error.c_str());
            mDevice.beep(0);
            break;
        }
        // With no slash in the path, find_last_of gives npos, and adding 1 wraps to 0: the whole
        // path is the name.
        mDevice.playLoop(path.substr(path.find_last_of('/') + 1), wave);
        break;
    }
    case BGMRequest::kStop:
        mDevice.stop();
        break;
    default:
        break;
    }
}

// Here the track field selects the beep kind.
void HXTestModeSE_Sound::process(const BGMRequest& request) {
    if (request.command == 0 && request.track >= 0 && request.track <= 4)
        mDevice.beep(request.track);
}

void RecordingRenderText::process(const TextRequest& request) {
    Entry entry{request, request.text != nullptr ? request.text : ""};
    // The caller's buffer may be gone when the entry is read, so only the copied string is kept.
    entry.request.text = nullptr;
    entries.push_back(std::move(entry));
}

} // namespace hx
