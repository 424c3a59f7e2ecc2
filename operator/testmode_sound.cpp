/*
 * Decodes 16-bit PCM wave files, makes short tones, and plays both through an audio engine. One
 * chunk walk, readWaveLayout, does the checking for two callers: parseWaveBytes hands it a buffer,
 * while checkWaveFile hands it an open stream, so a file can be judged without loading its
 * samples. The sound device sends every source voice into one submix, and the submix's output
 * matrix into the mastering voice carries the left and right volume. Music has one voice slot and
 * beeps have one per kind, so starting a sound replaces what its slot held.
 */
#include "operator/testmode_backends.h"

#include "port/audio/audio_engine.h"
#include "port/sys/log.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace hx {
namespace {

constexpr const char* kSoundLog = "testmode";

// Built byte by byte, so neither the host's byte order nor the alignment of `p` matters. Each byte
// is widened to u32 first, because shifting a promoted int by 24 could reach its sign bit. The
// bytes 10 27 00 00 (hex) give 10000.
u32 readLe32(const u8* p) {
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}
u16 readLe16(const u8* p) {
    return static_cast<u16>(p[0] | p[1] << 8);
}

// Where the samples of a wave file lie, found from its chunk headers alone.
struct WaveLayout {
    u16 channels = 0;
    u32 sampleRate = 0;
    // Offset from the start of the file to the first sample byte. This and dataBytes are set
    // during the walk, so they may be filled even when the walk fails later; channels and
    // sampleRate are set only on success.
    u64 dataAt = 0;
    u32 dataBytes = 0;
};

// Walks the chunks of a file of `size` bytes; `read(offset, bytes, out)` fills `out` from the
// file. Every chunk's size is held against the file's.
template <typename Read> bool readWaveLayout(u64 size, Read read, WaveLayout& layout, std::string& error) {
    u8 head[12];
    if (size < 12 || !read(0, 12, head) || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0) {
        error = "not a RIFF WAVE file";
        return false;
    }
    u8 format[16];
    bool haveFormat = false, haveData = false;
    u64 at = 12;
    // Fewer than 8 bytes left over cannot hold a chunk header and are ignored, not treated as an
    // error.
    while (at + 8 <= size) {
        u8 chunk[8];
        if (!read(at, 8, chunk)) {
            error = "a chunk header cannot be read";
            return false;
        }
        const u32 chunkSize = readLe32(chunk + 4);
        const u64 body = at + 8;
        // The loop condition guarantees body <= size, so the subtraction cannot wrap below zero.
        if (chunkSize > size - body) {
            char line[120];
            std::snprintf(line, sizeof line,
                          "its \"%.4s\" chunk of %u bytes runs past the end of the file (%llu bytes)",
                          reinterpret_cast<const char*>(chunk), chunkSize,
                          static_cast<unsigned long long>(size));
            error = line;
            return false;
        }
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // Only the first 16 bytes are used; a longer format chunk is accepted and its tail is
            // skipped with the chunk.
            if (chunkSize < 16 || !read(body, 16, format)) {
                error = "format chunk too short";
                return false;
            }
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            layout.dataAt = body;
            layout.dataBytes = chunkSize;
            haveData = true;
        }
        // Chunks start on even offsets, so an odd size is followed by one pad byte: a 5-byte chunk
        // with its header at 12 has its body at 20 and the next header at 26. If the pad of the
        // last chunk is absent, `at` ends one past `size` and the loop simply stops.
        at = body + chunkSize + (chunkSize & 1);
    }
    if (!haveFormat || !haveData) {
        error = "no format or data chunk";
        return false;
    }
    // The format is judged after the walk, so the format and data chunks may come in either order.
    // If a chunk type occurs twice, the last one counts.
    const u16 tag = readLe16(format), channels = readLe16(format + 2), bits = readLe16(format + 14);
    const u32 rate = readLe32(format + 4);
    if (tag != 1 || bits != 16 || (channels != 1 && channels != 2) || rate < 1000 || rate > 200000) {
        error = "not 16-bit PCM of 1 or 2 channels";
        return false;
    }
    // At least one whole frame is needed: 3 bytes of stereo data divided by 4 bytes a frame give 0
    // and are refused.
    if (layout.dataBytes / (2u * channels) == 0) {
        error = "no samples";
        return false;
    }
    layout.channels = channels;
    layout.sampleRate = rate;
    return true;
}

} // namespace

bool parseWaveBytes(const u8* bytes, size_t size, WaveData& out, std::string& error) {
    const auto read = [&](u64 offset, u32 count, u8* to) {
        std::memcpy(to, bytes + offset, count); // the walk asks only for bytes inside the file
        return true;
    };
    WaveLayout layout;
    if (!readWaveLayout(size, read, layout, error))
        return false;
    // Rounds down, so a partial frame at the end is dropped: 10 bytes of stereo give 2 frames, or
    // 4 samples. `out` is first written below this point, so a refused file leaves it as it was.
    const u32 frames = layout.dataBytes / (2u * layout.channels);
    const u8* data = bytes + layout.dataAt;
    out.channels = layout.channels;
    out.sampleRate = layout.sampleRate;
    out.samples.resize(static_cast<size_t>(frames) * layout.channels);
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
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<u8> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!parseWaveBytes(bytes.data(), bytes.size(), out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

bool checkWaveFile(const std::string& path, std::string& error) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) {
        error = path + ": cannot be opened";
        return false;
    }
    // The stream was opened at its end, so the position is the file's size. A failed tellg gives
    // -1, which becomes size 0 and is then refused as not being a wave file.
    const auto end = file.tellg();
    const u64 size = end < 0 ? 0 : static_cast<u64>(end);
    const auto read = [&](u64 offset, u32 count, u8* to) {
        file.seekg(static_cast<std::streamoff>(offset));
        return static_cast<bool>(file.read(reinterpret_cast<char*>(to), count));
    };
    WaveLayout layout;
    if (!readWaveLayout(size, read, layout, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

WaveData generatedBeep(s32 kind) {
    // Five distinct short tones: default, hand, question, exclamation, asterisk.
    static constexpr f32 kPitches[5] = {880.0f, 330.0f, 660.0f, 990.0f, 1320.0f};
    static constexpr u32 kFrames[5] = {7200, 9600, 7200, 7200, 4800};
    // A kind outside 0 to 4 falls back to the default tone.
    const s32 index = kind >= 0 && kind < 5 ? kind : 0;
    WaveData wave;
    wave.channels = 2;
    wave.sampleRate = port::audio::kSampleRate;
    const u32 frames = kFrames[index];
    wave.samples.resize(static_cast<size_t>(frames) * 2);
    for (u32 i = 0; i < frames; ++i) {
        // A short fade at both ends keeps the tone free of clicks.
        const f32 edge = std::min(1.0f, std::min(static_cast<f32>(i), static_cast<f32>(frames - i)) / 240.0f);
        // The phase assumes 48000 frames a second, so kSampleRate must stay equal to that for the
        // pitches to hold. The fade lasts 240 frames, 5 ms at that rate: frame 0 is silent and
        // frame 120 is at half level.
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
            // The route is source voice to submix to mastering voice. applyGain sets the matrix of
            // the submix's link to the master, so that link is made first.
            mpSubmix->setOutputVoices({&target, 1});
            applyGain();
        } else {
            PORT_LOG_WARNING(kSoundLog, "no mixing voices; sound is discarded");
        }
        for (s32 kind = 0; kind < 5; ++kind)
            mBeeps[kind] = generatedBeep(kind);
    }
    ~EngineSoundDevice() override {
        // Voices go in the order the sound flows, sources, then submix, then master, so none is
        // destroyed while another still feeds it.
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
        // The old track ends even if the new one then fails to start, which leaves silence and a
        // warning.
        stop();
        mpMusic = startVoice(wave, port::audio::kLoopInfinite);
        if (mpMusic == nullptr)
            PORT_LOG_WARNING(kSoundLog, "%s: the music cannot be played", name.c_str());
    }
    void stop() override {
        if (mpMusic != nullptr) {
            mpMusic->stop();
            mEngine.destroyVoice(mpMusic);
            // Clearing the pointer makes a second stop harmless and keeps the destructor from
            // destroying the voice twice.
            mpMusic = nullptr;
        }
    }
    void beep(s32 kind) override {
        const s32 index = kind >= 0 && kind < 5 ? kind : 0;
        port::audio::SourceVoice*& voice = mBeepVoices[index];
        // A beep that has played out keeps its voice until the same kind sounds again or the
        // device goes. `voice` refers to the slot itself, so a failed start below leaves null
        // there and not a dead pointer.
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
        // The buffer points into the caller's samples and nothing is copied here. For beeps that
        // storage is mBeeps, which lives as long as the device.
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
        // The low half of the word is left and the high half right, with 0xFFFF as full gain:
        // 29430 gives about 0.449. The zeros in the matrix keep the two sides from mixing.
        const f32 left = static_cast<f32>(mWord & 0xFFFF) / 65535.0f;
        const f32 right = static_cast<f32>(mWord >> 16) / 65535.0f;
        const f32 levels[4] = {left, 0.0f, 0.0f, right};
        mpSubmix->setOutputMatrix(mpMaster, 2, 2, levels);
    }

    // Not owned, and used by the destructor, so the engine must outlive the device.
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
