#include "operator/testmode_backends.h"

#include "port/audio/audio_engine.h"
#include "port/sys/log.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace hx {
namespace {

constexpr const char* kSoundLog = "testmode";

u32 readLe32(const u8* p) {
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}
u16 readLe16(const u8* p) {
    return static_cast<u16>(p[0] | p[1] << 8);
}

} // namespace

bool parseWaveBytes(const u8* bytes, size_t size, WaveData& out, std::string& error) {
    if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) {
        error = "not a RIFF WAVE file";
        return false;
    }
    const u8* format = nullptr;
    const u8* data = nullptr;
    u32 dataBytes = 0;
    size_t at = 12;
    while (at + 8 <= size) {
        const u32 chunkSize = readLe32(bytes + at + 4);
        const size_t body = at + 8;
        if (chunkSize > size - body) {
            error = "a chunk runs past the end of the file";
            return false;
        }
        if (std::memcmp(bytes + at, "fmt ", 4) == 0) {
            if (chunkSize < 16) {
                error = "format chunk too short";
                return false;
            }
            format = bytes + body;
        } else if (std::memcmp(bytes + at, "data", 4) == 0) {
            data = bytes + body;
            dataBytes = chunkSize;
        }
        at = body + chunkSize + (chunkSize & 1);
    }
    if (format == nullptr || data == nullptr) {
        error = "no format or data chunk";
        return false;
    }
    const u16 tag = readLe16(format), channels = readLe16(format + 2), bits = readLe16(format + 14);
    const u32 rate = readLe32(format + 4);
    if (tag != 1 || bits != 16 || (channels != 1 && channels != 2) || rate < 1000 || rate > 200000) {
        error = "not 16-bit PCM of 1 or 2 channels";
        return false;
    }
    const u32 frameBytes = 2u * channels;
    const u32 frames = dataBytes / frameBytes;
    if (frames == 0) {
        error = "no samples";
        return false;
    }
    out.channels = channels;
    out.sampleRate = rate;
    out.samples.resize(static_cast<size_t>(frames) * channels);
    for (size_t i = 0; i < out.samples.size(); ++i)
        out.samples[i] = static_cast<s16>(readLe16(data + i * 2));
    return true;
}

bool readWaveFile(const std::string& path, WaveData& out, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = path + ": cannot be opened";
        return false;
    }
    const std::vector<u8> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!parseWaveBytes(bytes.data(), bytes.size(), out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

WaveData generatedBeep(s32 kind) {
    // Five distinct short tones: default, hand, question, exclamation, asterisk.
    static constexpr f32 kPitches[5] = {880.0f, 330.0f, 660.0f, 990.0f, 1320.0f};
    static constexpr u32 kFrames[5] = {7200, 9600, 7200, 7200, 4800};
    const s32 index = kind >= 0 && kind < 5 ? kind : 0;
    WaveData wave;
    wave.channels = 2;
    wave.sampleRate = port::audio::kSampleRate;
    const u32 frames = kFrames[index];
    wave.samples.resize(static_cast<size_t>(frames) * 2);
    for (u32 i = 0; i < frames; ++i) {
        // A short fade at both ends keeps the tone free of clicks.
        const f32 edge = std::min(1.0f, std::min(static_cast<f32>(i), static_cast<f32>(frames - i)) / 240.0f);
        const f32 v =
            std::sin(6.2831853f * kPitches[index] * static_cast<f32>(i) / 48000.0f) * 8000.0f * edge;
        wave.samples[i * 2] = wave.samples[i * 2 + 1] = static_cast<s16>(v);
    }
    return wave;
}

namespace {

class EngineSoundDevice final : public TestModeSoundDevice {
public:
    explicit EngineSoundDevice(port::audio::Engine& engine) : mEngine(engine) {
        mpMaster = mEngine.createMasteringVoice(2);
        mpSubmix = mEngine.createSubmixVoice(2, 1);
        if (mpSubmix != nullptr && mpMaster != nullptr) {
            port::audio::Voice* target = mpMaster;
            mpSubmix->setOutputVoices({&target, 1});
            applyGain();
        } else {
            PORT_LOG_WARNING(kSoundLog, "no mixing voices; sound is discarded");
        }
        for (s32 kind = 0; kind < 5; ++kind)
            mBeeps[kind] = generatedBeep(kind);
    }
    ~EngineSoundDevice() override {
        stop();
        for (port::audio::SourceVoice*& voice : mBeepVoices)
            if (voice != nullptr)
                mEngine.destroyVoice(voice);
        if (mpSubmix != nullptr)
            mEngine.destroyVoice(mpSubmix);
        if (mpMaster != nullptr)
            mEngine.destroyVoice(mpMaster);
    }

    void playLoop(const std::string& name, const WaveData& wave) override {
        stop();
        mpMusic = startVoice(wave, port::audio::kLoopInfinite);
        if (mpMusic == nullptr)
            PORT_LOG_WARNING(kSoundLog, "%s: the music cannot be played", name.c_str());
    }
    void stop() override {
        if (mpMusic != nullptr) {
            mpMusic->stop();
            mEngine.destroyVoice(mpMusic);
            mpMusic = nullptr;
        }
    }
    void beep(s32 kind) override {
        const s32 index = kind >= 0 && kind < 5 ? kind : 0;
        port::audio::SourceVoice*& voice = mBeepVoices[index];
        if (voice != nullptr) {
            voice->stop();
            mEngine.destroyVoice(voice);
        }
        voice = startVoice(mBeeps[index], 0);
    }
    bool setVolumeWord(u32 word) override {
        if (mpSubmix == nullptr)
            return false;
        mWord = word;
        applyGain();
        return true;
    }
    u32 volumeWord() const override { return mWord; }

private:
    port::audio::SourceVoice* startVoice(const WaveData& wave, u32 loopCount) {
        if (mpSubmix == nullptr || wave.samples.empty())
            return nullptr;
        port::audio::SourceVoice* voice =
            mEngine.createSourceVoice(port::audio::pcm16Format(wave.channels, wave.sampleRate));
        if (voice == nullptr)
            return nullptr;
        port::audio::Voice* target = mpSubmix;
        voice->setOutputVoices({&target, 1});
        port::audio::SourceBuffer buffer;
        buffer.data = wave.samples.data();
        buffer.bytes = static_cast<u32>(wave.samples.size() * sizeof(s16));
        buffer.flags = port::audio::kEndOfStream;
        buffer.loopCount = loopCount;
        if (voice->submitBuffer(buffer) != port::audio::Status::Ok) {
            mEngine.destroyVoice(voice);
            return nullptr;
        }
        voice->start();
        return voice;
    }
    void applyGain() {
        const f32 left = static_cast<f32>(mWord & 0xFFFF) / 65535.0f;
        const f32 right = static_cast<f32>(mWord >> 16) / 65535.0f;
        const f32 levels[4] = {left, 0.0f, 0.0f, right};
        mpSubmix->setOutputMatrix(mpMaster, 2, 2, levels);
    }

    port::audio::Engine& mEngine;
    port::audio::Voice* mpMaster = nullptr;
    port::audio::Voice* mpSubmix = nullptr;
    port::audio::SourceVoice* mpMusic = nullptr;
    port::audio::SourceVoice* mBeepVoices[5] = {};
    WaveData mBeeps[5];
    u32 mWord = 0xFFFFFFFFu;
};

} // namespace

std::unique_ptr<TestModeSoundDevice> createEngineSoundDevice(port::audio::Engine& engine) {
    return std::make_unique<EngineSoundDevice>(engine);
}

} // namespace hx
