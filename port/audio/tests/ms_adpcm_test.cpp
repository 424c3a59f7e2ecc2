/*
 * Checks the MS-ADPCM decoder against sox, the format block reader against malformed blocks, and
 * the rounding of predictions against a block built by hand. The sox test decodes one data chunk
 * twice, directly and through a source voice on a manual engine, and holds both results to sox's
 * own samples. It is skipped where sox is not installed; the other tests need no outside program.
 */
#include "port/audio/audio_engine.h"
#include "port/audio/ms_adpcm.h"

#include "port/audio/tests/audio_test_support.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace port::audio;

// The shell's `command -v` exits with 0 only when it finds the program; the redirections keep its
// output out of the test log.
bool haveSox() {
    return std::system("command -v sox >/dev/null 2>&1") == 0;
}

struct SoxTone {
    SourceFormat format;
    std::string data;           // the file's "data" chunk
    std::vector<s16> reference; // what sox decodes it to
};

// A 440 Hz tone made and decoded by sox, so the expected samples come from another decoder.
SoxTone soxTone(const TempFolder& folder, int channels) {
    SoxTone tone;
    std::string wav = folder.path("t.wav"), raw = folder.path("t.raw");
    std::string make = "sox -n -r 48000 -c " + std::to_string(channels) + " -e ms-adpcm '" + wav +
                       "' synth 0.5 sine 440 2>/dev/null";
    // Raw output has no header, so the whole file can be read as interleaved 16-bit samples.
    std::string decode = "sox '" + wav + "' -t raw -e signed -b 16 '" + raw + "' 2>/dev/null";
    EXPECT_EQ(std::system(make.c_str()), 0);
    EXPECT_EQ(std::system(decode.c_str()), 0);
    auto chunks = riffChunks(folder.read("t.wav"));
    // The reference stays valid when "data" is looked up below, since a std::map does not move its
    // elements on insertion.
    const std::string& fmt = chunks["fmt "];
    EXPECT_TRUE(readFormatBlock(reinterpret_cast<const u8*>(fmt.data()), fmt.size(), tone.format));
    tone.data = chunks["data"];
    tone.reference = asSamples(folder.read("t.raw"));
    return tone;
}

TEST(MsAdpcm, DecodesSoxFilesExactly) {
    if (!haveSox())
        GTEST_SKIP()
            << "sox is not installed (Debian package \"sox\"); the decoder is not checked against it";
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        TempFolder folder("msadpcm");
        SoxTone tone = soxTone(folder, channels);
        ASSERT_EQ(tone.format.formatTag, kFormatMsAdpcm);
        ASSERT_EQ(tone.format.channels, channels);
        ASSERT_FALSE(tone.data.empty());
        ASSERT_EQ(tone.data.size() % tone.format.blockAlign, 0u);
        // Each block holds samplesPerBlock frames for every channel, so the sample count is this
        // times the channels. The check above makes sure that the division drops no partial block.
        size_t frames = tone.data.size() / tone.format.blockAlign * tone.format.samplesPerBlock;
        ASSERT_EQ(tone.reference.size(), frames * channels);

        std::vector<s16> decoded(frames * channels);
        ASSERT_TRUE(decodeMsAdpcm(tone.format, reinterpret_cast<const u8*>(tone.data.data()),
                                  tone.data.size(), decoded.data()));
        // Differences are counted instead of asserted one by one, so a failure tells how much of
        // the tone is wrong.
        size_t differing = 0;
        for (size_t i = 0; i < decoded.size(); ++i)
            differing += decoded[i] != tone.reference[i];
        EXPECT_EQ(differing, 0u) << "of " << decoded.size() << " samples";

        // A source voice decodes the same from the file's own format block.
        ManualGraph g;
        g.engine->createMasteringVoice(2);
        SourceVoice* source = g.engine->createSourceVoice(tone.format);
        ASSERT_NE(source, nullptr);
        SourceBuffer buffer;
        // The buffer points into tone.data, which is declared before the graph and therefore
        // outlives the engine.
        buffer.data = tone.data.data();
        buffer.bytes = static_cast<u32>(tone.data.size());
        buffer.flags = kEndOfStream;
        ASSERT_EQ(source->submitBuffer(buffer), Status::Ok);
        source->start();
        // The division rounds down, so a last partial quantum is not rendered and the loop below
        // compares only frames that came from the file.
        std::vector<s16> out = g.render(static_cast<u32>(frames / kQuantumFrames));
        for (size_t f = 0; f < out.size() / 2; ++f) {
            // The tone has the output's rate of 48000, so frame f goes in and comes out unchanged.
            // A mono sample is expected on both output channels; for a stereo tone, frame 3 on
            // channel 1 is sample 7 on both sides.
            for (int c = 0; c < 2; ++c)
                ASSERT_EQ(out[2 * f + c], tone.reference[f * channels + (channels == 1 ? 0 : c)])
                    << "frame " << f;
        }
    }
}

// A mono MS-ADPCM format block as a WAV file stores it, with `count` coefficient pairs.
std::string adpcmFormatBlock(u16 blockAlign, u16 samplesPerBlock, u16 count, u16 extra) {
    // Every field is written as given, so a caller can make `extra`, `count` and the block sizes
    // contradict each other.
    std::string b;
    auto u16le = [&](u32 v) {
        b.push_back(static_cast<char>(v & 0xFF));
        b.push_back(static_cast<char>(v >> 8));
    };
    u16le(2);
    u16le(1);
    // The 32-bit rate goes out as two halves, low half first; 48000 fits in 16 bits, so the upper
    // half is 0.
    u16le(48000 & 0xFFFF);
    u16le(48000 >> 16);
    // 48000 * 70 / 128 bytes a second, the rate of the 70-byte, 128-sample layout; it stays the
    // same for the other layouts.
    u16le(26250 & 0xFFFF);
    u16le(0);
    u16le(blockAlign);
    u16le(4);
    u16le(extra);
    u16le(samplesPerBlock);
    u16le(count);
    for (u32 i = 0; i < count; ++i) {
        u16le(256);
        u16le(0);
    }
    return b;
}

TEST(MsAdpcm, FormatBlockIsCheckedAgainstItsSize) {
    struct Case {
        const char* what;
        std::string block;
        bool accepted;
    };
    // The extension is 2 bytes of samplesPerBlock, 2 of the count and 4 for each pair, so 7 pairs
    // need 32 bytes, while 20 bytes hold only 4. A mono block has a 7-byte header carrying 2
    // samples, then 2 samples a byte: 2 + 63 * 2 = 128 for 70 bytes.
    std::string full = adpcmFormatBlock(70, 128, 7, 32);
    const Case cases[] = {
        {"the engine's mono layout", full, true},
        {"cut inside the coefficients", full.substr(0, full.size() - 2), false},
        {"more pairs than the extension holds", adpcmFormatBlock(70, 128, 7, 20), false},
        {"samples that do not fit the block", adpcmFormatBlock(70, 129, 7, 32), false},
        {"no coefficients", adpcmFormatBlock(70, 128, 0, 4), false},
        {"a block smaller than its header", adpcmFormatBlock(6, 2, 7, 32), false},
        {"shorter than the base format", full.substr(0, 15), false},
    };
    for (const Case& c : cases) {
        SourceFormat format;
        // A value that no block here contains, so a refused block that still wrote to the format
        // would show.
        format.channels = 99;
        bool accepted = readFormatBlock(reinterpret_cast<const u8*>(c.block.data()), c.block.size(), format);
        EXPECT_EQ(accepted, c.accepted) << c.what;
        if (accepted) {
            EXPECT_EQ(format.samplesPerBlock, 128);
            EXPECT_EQ(format.coefficients.size(), 7u);
        } else {
            EXPECT_EQ(format.channels, 99) << c.what << ": a refused block changes nothing";
        }
    }
}

TEST(MsAdpcm, PredictionRoundsDown) {
    // The pair (1, 0) predicts newest / 256, where rounding down and truncation part ways.
    SourceFormat format;
    format.formatTag = kFormatMsAdpcm;
    format.channels = 1;
    format.bitsPerSample = 4;
    format.blockAlign = 8;
    format.samplesPerBlock = msAdpcmSamplesPerBlock(1, 8);
    format.coefficients = {{1, 0}};
    // Two samples from the header and two from the single byte after it, which is also the size of
    // `out`.
    ASSERT_EQ(format.samplesPerBlock, 4u);
    // predictor 0, delta 16, newest -300, older 0, then nibbles 0 and 0.
    const u8 block[8] = {0, 16, 0, 0xD4, 0xFE, 0, 0, 0x00};
    s16 out[4];
    ASSERT_TRUE(decodeMsAdpcm(format, block, sizeof block, out));
    // The header stores the newest sample first, but the output is in time order, so the older one
    // leads. The zero nibbles add nothing, which leaves the bare predictions in out[2] and out[3].
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], -300);
    EXPECT_EQ(out[2], -2) << "floor(-300 / 256); truncation would give -1";
    EXPECT_EQ(out[3], -1) << "floor(-2 / 256); truncation would give 0";
}

} // namespace
