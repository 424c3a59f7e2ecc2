#pragma once

// Helpers shared by the audio port's tests: a graph rendered by hand and a reader of RIFF chunks.

#include "port/audio/audio_engine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

// An engine on a manual output: nothing plays until render() asks for quanta.
struct ManualGraph {
    ManualGraph() {
        auto out = port::audio::createManualAudioOutput();
        out->open(port::audio::kOutputFormat);
        output = out.get();
        engine = port::audio::createEngine(std::move(out));
    }
    // A stereo mastering voice and a PCM source of `channels` channels sending to it.
    port::audio::SourceVoice* sourceOnStereoMaster(u16 channels) {
        EXPECT_NE(engine->createMasteringVoice(2), nullptr);
        return engine->createSourceVoice(port::audio::pcm16Format(channels));
    }
    struct Chain {
        port::audio::Voice* master;
        port::audio::Voice* submix;
        port::audio::SourceVoice* source;
    };
    // A stereo mastering voice, a submix at stage 0 sending to it, and a PCM source of `channels`
    // channels sending only to the submix.
    Chain sourceThroughSubmix(u16 channels, u32 submixChannels = 2) {
        Chain c;
        c.master = engine->createMasteringVoice(2);
        c.submix = engine->createSubmixVoice(submixChannels, 0);
        c.source = engine->createSourceVoice(port::audio::pcm16Format(channels));
        port::audio::Voice* targets[] = {c.submix};
        EXPECT_EQ(c.source->setOutputVoices(targets), port::audio::Status::Ok);
        return c;
    }
    // Interleaved stereo of `quanta` quanta.
    std::vector<s16> render(u32 quanta) {
        EXPECT_EQ(engine->renderQuanta(quanta), port::audio::Status::Ok);
        return output->takeSamples();
    }

    port::audio::ManualAudioOutput* output;
    std::unique_ptr<port::audio::Engine> engine;
};

inline port::audio::Status submitPcm(port::audio::SourceVoice* voice, const std::vector<s16>& samples,
                                     u32 flags = port::audio::kEndOfStream, u32 loopBegin = 0,
                                     u32 loopLength = 0, u32 loopCount = 0) {
    port::audio::SourceBuffer buffer;
    buffer.data = samples.data();
    buffer.bytes = static_cast<u32>(samples.size() * sizeof(s16));
    buffer.flags = flags;
    buffer.loopBegin = loopBegin;
    buffer.loopLength = loopLength;
    buffer.loopCount = loopCount;
    return voice->submitBuffer(buffer);
}

// Seeded samples spread over most of the 16-bit range.
inline std::vector<s16> seededSamples(size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(-30000, 30000);
    std::vector<s16> samples(count);
    for (s16& s : samples)
        s = static_cast<s16>(value(random));
    return samples;
}

// The chunks of a RIFF WAVE file by id (the last of a repeated id); empty when it is not one.
inline std::map<std::string, std::string> riffChunks(const std::string& file) {
    std::map<std::string, std::string> chunks;
    if (file.size() < 12 || file.compare(0, 4, "RIFF") != 0 || file.compare(8, 4, "WAVE") != 0)
        return chunks;
    size_t at = 12;
    while (at + 8 <= file.size()) {
        u32 size;
        std::memcpy(&size, file.data() + at + 4, 4);
        if (size > file.size() - at - 8)
            break;
        chunks[file.substr(at, 4)] = file.substr(at + 8, size);
        at += 8 + size + (size & 1);
    }
    return chunks;
}

inline std::vector<s16> asSamples(const std::string& bytes) {
    std::vector<s16> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}
