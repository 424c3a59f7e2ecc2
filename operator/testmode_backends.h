#pragma once

#include "operator/hx_backends.h"

#include <memory>
#include <string>
#include <vector>

class IQelIO;

namespace port {
class Canvas;
}
namespace port::audio {
class Engine;
}

namespace hx {

// Normalised coordinate to pixel: trunc(h + h * v) with h half the extent.
s32 toPixel(f32 v, s32 extent);
// 0x00RRGGBB from float components (each trunc(c * 255), clamped to 0-255).
u32 toRgb(f32 r, f32 g, f32 b);

// Text into a canvas with the 8 x 16 cell font, heavy (one-pixel overstrike).
class HXTestModeRenderText_Canvas final : public HXTestModeRenderText {
public:
    explicit HXTestModeRenderText_Canvas(port::Canvas& canvas) : mCanvas(canvas) {}
    void update(s32) override {}
    void process(const TextRequest& request) override;

private:
    port::Canvas& mCanvas;
};

// Lines, points, filled ellipses (black outline) and filled rectangles into a canvas.
class HXTestModeRenderSprite_Canvas final : public HXTestModeRenderSprite {
public:
    explicit HXTestModeRenderSprite_Canvas(port::Canvas& canvas) : mCanvas(canvas) {}
    void update(s32) override {}
    void process(const SpriteRequest& request) override;

private:
    port::Canvas& mCanvas;
};

// Keys from the I/O board's switch words and test switches; none unless the board is ready.
class HXTestModeInput_QelIO final : public HXTestModeInput {
public:
    explicit HXTestModeInput_QelIO(IQelIO* io) : mpIO(io) {}
    u32 read() override;

private:
    IQelIO* mpIO;
};

// A PCM wave file in memory.
struct WaveData {
    u16 channels = 0;
    u32 sampleRate = 0;
    std::vector<s16> samples; // interleaved
};
// Reads a RIFF "WAVE" file of 16-bit PCM, 1 or 2 channels (a Linux path). False, with `error`,
// for a missing, short or malformed file or another format.
bool readWaveFile(const std::string& path, WaveData& out, std::string& error);
bool parseWaveBytes(const u8* bytes, size_t size, WaveData& out, std::string& error);
// The same checks from the file's chunk headers alone, without reading its samples.
bool checkWaveFile(const std::string& path, std::string& error);

// The volume word of the sound device: right level << 16 | left level, 0 to 65535 each.
u32 volumeWordFor(f32 right, f32 left);

// Where the sound back-ends play. The volume word is a gain over everything the process plays.
class TestModeSoundDevice {
public:
    virtual ~TestModeSoundDevice() = default;
    // Replaces what plays with `wave`, looped for ever.
    virtual void playLoop(const std::string& name, const WaveData& wave) = 0;
    virtual void stop() = 0;
    // One of the five generated beeps (kind 0 to 4).
    virtual void beep(s32 kind) = 0;
    // False when no device is there to take a volume.
    virtual bool setVolumeWord(u32 word) = 0;
    virtual u32 volumeWord() const = 0;
};

// Over the port's voice graph: the music on one source voice, beeps on others, all through one
// submix whose matrix carries the volume word. `engine` must outlive the device.
std::unique_ptr<TestModeSoundDevice> createEngineSoundDevice(port::audio::Engine& engine);
// The five beeps as the engine device plays them: 48 kHz stereo.
WaveData generatedBeep(s32 kind);

// Music: tracks "testBGM00.wav" to "testBGM09.wav" in `folder` (a Linux path, "" the current
// folder). A missing file sounds the default beep; a track outside 0-9 plays nothing.
class HXTestModeBGM_Sound final : public HXTestModeBGM {
public:
    HXTestModeBGM_Sound(TestModeSoundDevice& device, std::string folder)
        : mDevice(device), mFolder(std::move(folder)) {}
    void update(s32) override {}
    void process(const BGMRequest& request) override;
    // Names each music file present that could not play, one line each, so a damaged one is
    // known before the sound test asks for it. Missing files are left to that request.
    void checkMusicFiles() const;

private:
    std::string trackPath(s32 track) const;

    TestModeSoundDevice& mDevice;
    std::string mFolder;
};

class HXTestModeSE_Sound final : public HXTestModeSE {
public:
    explicit HXTestModeSE_Sound(TestModeSoundDevice& device) : mDevice(device) {}
    void update(s32) override {}
    void process(const BGMRequest& request) override;

private:
    TestModeSoundDevice& mDevice;
};

// Fakes for tests and headless runs.
class NullRenderText final : public HXTestModeRenderText {
public:
    void update(s32) override {}
    void process(const TextRequest&) override {}
};
class NullRenderSprite final : public HXTestModeRenderSprite {
public:
    void update(s32) override {}
    void process(const SpriteRequest&) override {}
};

// Keeps every text request (with its own copy of the text).
class RecordingRenderText final : public HXTestModeRenderText {
public:
    struct Entry {
        TextRequest request;
        std::string text;
    };
    void update(s32) override {}
    void process(const TextRequest& request) override;
    std::vector<Entry> entries;
};

class RecordingRenderSprite final : public HXTestModeRenderSprite {
public:
    void update(s32) override {}
    void process(const SpriteRequest& request) override { entries.push_back(request); }
    std::vector<SpriteRequest> entries;
};

// Keys a test sets.
class ScriptedInput final : public HXTestModeInput {
public:
    u32 read() override { return keys; }
    u32 keys = 0;
};

class RecordingSoundDevice final : public TestModeSoundDevice {
public:
    struct Event {
        enum Kind { kPlay, kStop, kBeep } kind;
        std::string name;
        s32 beepKind = 0;
    };
    void playLoop(const std::string& name, const WaveData&) override {
        events.push_back({Event::kPlay, name, 0});
    }
    void stop() override { events.push_back({Event::kStop, "", 0}); }
    void beep(s32 kind) override { events.push_back({Event::kBeep, "", kind}); }
    bool setVolumeWord(u32 word) override {
        if (!deviceThere)
            return false;
        mWord = word;
        return true;
    }
    u32 volumeWord() const override { return mWord; }

    std::vector<Event> events;
    bool deviceThere = true;

private:
    u32 mWord = 0xFFFFFFFFu;
};

} // namespace hx
