#pragma once

#include "port/sys/types.h"

// The back-ends through which the test mode's toolkit draws, plays sound and reads keys. Every
// position is in normalised screen coordinates (x and y from -1 to +1, y downwards); colours are
// floats from 0 to 1. Window thread only.

namespace hx {

// One shape.
struct SpriteRequest {
    enum Kind : s32 { kLine = 4, kPoint = 5, kEllipse = 6, kRectangle = -1 };
    f32 x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    f32 r = 1, g = 1, b = 1, a = 1;
    s32 kind = kRectangle; // any other value draws nothing
};

// One line of text; y2 is not used.
struct TextRequest {
    f32 x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    f32 r = 1, g = 1, b = 1, a = 1;
    const char* text = nullptr; // NUL-terminated Shift-JIS; empty draws nothing
    s32 align = 0;              // 0 from x1, 1 centred between x1 and x2, 2 ending at x2, else from x2
    f32 charWidth = -1, lineHeight = -1;
};

// Background music and sound effects.
struct BGMRequest {
    enum Command : s32 { kPlay = 0, kStop = 1, kSetVolume = 2 };
    s32 command = kPlay;
    s32 spare = 2;
    f32 rightVolume = 1; // 0 to 1
    f32 leftVolume = 1;
    s32 track = 0; // music: 0 to 9; effects: beep kind 0 to 4
};

// The toolkit's key bits.
enum KeyBit : u32 {
    kKeyUp = 0x01,
    kKeyDown = 0x02,
    kKeyLeft = 0x04,
    kKeyRight = 0x08,
    kKeyDecide = 0x10,
    kKeyCancel = 0x20,
    kKeyIncrease = 0x40,
    kKeyDecrease = 0x80,
    kKeyTestSwitch = 0x100,
};

class HXTestModeCallback {
public:
    virtual ~HXTestModeCallback() = default;
    // Once per pass before the screens run; the frame flag alternates 0 and 1.
    virtual void update(s32 frameFlag) = 0;
};

class HXTestModeRenderSprite : public HXTestModeCallback {
public:
    virtual void process(const SpriteRequest& request) = 0;
};

class HXTestModeRenderText : public HXTestModeCallback {
public:
    virtual void process(const TextRequest& request) = 0;
};

class HXTestModeBGM : public HXTestModeCallback {
public:
    virtual void process(const BGMRequest& request) = 0;
};

class HXTestModeSE : public HXTestModeCallback {
public:
    virtual void process(const BGMRequest& request) = 0;
};

// Key edge detection over raw key bits. A key held at the first read is not taken as a press:
// it counts only once it was released and pressed again. A held key repeats 24 passes after its
// press, then every 4 passes.
class HXTestModeInput : public HXTestModeCallback {
public:
    static constexpr s32 kFirstRepeat = 24;
    static constexpr s32 kNextRepeat = 4;

    void update(s32 frameFlag) override;
    // The raw key bits of this moment.
    virtual u32 read() = 0;

    u32 current() const { return mCurrent; }
    u32 pressed() const { return mPressed; }
    u32 repeated() const { return mRepeated; }

private:
    bool mFirstRead = true;
    u32 mCurrent = 0;
    u32 mPressed = 0;
    u32 mRepeated = 0;
    // Keys held at the first read, ignored until released.
    u32 mIgnored = 0;
    s32 mCounters[32] = {};
};

} // namespace hx
