/*
 * Builds small sound images in memory, loads them into source objects and compares the parsed
 * fields, bytes read and log lines with what went in. The loading and reading tests start from one
 * valid mono ADPCM description and alter a single aspect of it, so a failure points at that
 * aspect. Images are loaded either from memory, which makes a source resident, or through a
 * temporary file, which makes it streamed; reads then run between beginRead and endRead. The
 * marker and Ogg quality tests skip loading and set the source's fields directly.
 */
#include "engine/sound/source/sound_source.h"
#include "engine/sound/source/sound_source_msadpcm.h"
#include "engine/sound/source/sound_source_ogg.h"
#include "engine/sound/tests/sound_source_support.h"
#include "port/audio/source_format.h"
#include "port/sys/file.h"
#include "port/sys/tests/file_spy.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Makes blocks of 70 bytes for mono and 140 for any other channel count. A mono block holds 128
// samples: a 7-byte header carries two of them, and the other 63 bytes carry two each, 2 + 126.
// The filler stays within 16..215 and varies with block and offset, so bytes read from a wrong
// place are likely to differ; block 0, byte 1 is 16 + 7 = 23.
std::string adpcmData(u32 blocks, u16 channels) {
    const u32 blockAlign = channels == 1 ? 70 : 140;
    std::string data;
    for (u32 b = 0; b < blocks; ++b) {
        for (u32 c = 0; c < channels; ++c)
            data.push_back(0); // predictor 0
        for (u32 i = channels; i < blockAlign; ++i)
            data.push_back(static_cast<char>(16 + (b * 31 + i * 7) % 200));
    }
    return data;
}

// The valid baseline: four mono blocks, 280 bytes of data. The year is stored low byte first,
// 0x07E8 = 2024. Callers get their own copy, so changing one case's parts does not affect another.
XsewParts monoParts() {
    XsewParts parts;
    parts.format = nSoundSourceBuild::adpcmFormatChunk(1);
    parts.data = adpcmData(4, 1);
    const u8 date[8] = {0xE8, 0x07, 3, 14, 15, 9, 26, 0}; // 2024-03-14 15:09:26
    std::memcpy(parts.date, date, 8);
    return parts;
}

TEST(SoundSourceXsew, ReadsTheChunksInTheirOrder) {
    XsewParts parts = monoParts();
    parts.format += std::string(6, '\x11'); // a longer format chunk moves the data
    ExactImage image(nSoundSourceBuild::xsewImage(parts));
    rSoundSourceMSADPCM source;
    ASSERT_TRUE(image.loadInto(source));
    // Taken after the format chunk has grown, so the expected data offset of 28 + f moves with it.
    // A loader that assumed a fixed chunk length would miss it.
    const u32 f = static_cast<u32>(parts.format.size());
    EXPECT_EQ(source.getChannels(), 1u);
    EXPECT_EQ(source.mBitPerSample, 16u);
    EXPECT_EQ(source.mFormat, rSoundSource::kFormatMsAdpcm);
    // mDataSize covers the whole image, headers included, while getEncodedSize below counts the
    // data chunk alone.
    EXPECT_EQ(source.mDataSize, image.size());
    EXPECT_EQ(source.getDataOffset(), 28 + f);
    EXPECT_EQ(source.getEncodedSize(), parts.data.size());
    EXPECT_EQ(source.mVersion, 1u);
    EXPECT_EQ(source.mYear, 2024);
    EXPECT_EQ(source.mMonth, 3);
    EXPECT_EQ(source.mDay, 14);
    EXPECT_EQ(source.mSecond, 26);
    EXPECT_EQ(source.mAttr, 16u);
    void* data = nullptr;
    // Starts at 1 so that the expected 0 proves getDataInfo wrote to it.
    u32 samples = 1;
    ASSERT_TRUE(source.getDataInfo(&data, &samples));
    EXPECT_EQ(samples, 0u);
    // The length is passed explicitly because the blocks contain zero bytes, where a plain C
    // string would end.
    EXPECT_EQ(std::string(static_cast<const char*>(data), parts.data.size()), parts.data);
    const u8* block = nullptr;
    u32 bytes = 0;
    ASSERT_TRUE(source.getFormatBlock(&block, &bytes));
    port::audio::SourceFormat format;
    ASSERT_TRUE(port::audio::readFormatBlock(block, bytes, format));
    EXPECT_EQ(format.blockAlign, 70);
    EXPECT_EQ(format.samplesPerBlock, 128);
    // The size is that of decoded audio: 128 samples * 1 channel * 2 bytes = 256, not the 70 bytes
    // the block takes when encoded.
    EXPECT_EQ(source.getByteSize(128), 256u);
}

// The file's loop end is inclusive and the source's is exclusive, so 10..99 loads as 10..100. With
// an end of 0 the start is dropped as well: 500..0 loads as 0 and 0, which keeps hasLoop a plain
// comparison of the two.
TEST(SoundSourceXsew, SamplerLoopEndIsInclusiveAndZeroMeansNone) {
    const struct {
        u32 start, end;
        s32 loopStart, loopEnd;
    } cases[] = {
        {0, 0, 0, 0},      // no loop
        {0, 999, 0, 1000}, // the end field is the last sample of the loop
        {10, 99, 10, 100}, //
        {500, 0, 0, 0},    // an end of 0 is no loop, whatever the start holds
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << ".." << c.end);
        XsewParts parts = monoParts();
        parts.loopStart = c.start;
        parts.loopEnd = c.end;
        // Declared before the source, so it is destroyed after it and the image bytes outlive the
        // object loaded from them.
        ExactImage image(nSoundSourceBuild::xsewImage(parts));
        rSoundSourceMSADPCM source;
        ASSERT_TRUE(image.loadInto(source));
        EXPECT_EQ(source.getLoopStart(), c.loopStart);
        EXPECT_EQ(source.getLoopEnd(), c.loopEnd);
        EXPECT_EQ(source.hasLoop(), c.loopStart != c.loopEnd);
    }
}

TEST(SoundSourceXsew, RefusesFilesWhoseSizesOrFormatDoNotHold) {
    struct Case {
        const char* name;
        std::string file;
    };
    // Changes the parts before the image is built, so the headers are written from the changed
    // parts.
    auto with = [](auto change) {
        XsewParts parts = monoParts();
        change(parts);
        return nSoundSourceBuild::xsewImage(parts);
    };
    // Starts from a finished valid image and passes sizes that need not match the bytes it holds.
    auto sizes = [](u32 formatSize, u32 dataSize) {
        return withXsewSizes(nSoundSourceBuild::xsewImage(monoParts()), formatSize, dataSize);
    };
    const u32 f = static_cast<u32>(monoParts().format.size());
    const u32 d = static_cast<u32>(monoParts().data.size());
    std::string cut = nSoundSourceBuild::xsewImage(monoParts());
    cut.resize(cut.size() - 3);
    // The huge sizes are chosen to wrap in 32 bits: with data starting at 28 + f, adding
    // 0xFFFFFFE0 gives f - 4, which would look like a valid end inside the file. Rows about one
    // format field keep its neighbours consistent: three channels come with a block of 210 = 3 *
    // 70 bytes, so the channel count is what gets refused.
    const Case cases[] = {
        {"shorter than its headers", nSoundSourceBuild::xsewImage(monoParts()).substr(0, 60)},
        {"format chunk below 50 bytes", with([](XsewParts& p) { p.format.resize(40); })},
        {"format chunk past the end", sizes(0xFFFFFFF0u, d)},
        {"data chunk past the end", sizes(f, d + 200)},
        {"data chunk size wrapping", sizes(f, 0xFFFFFFE0u)},
        {"no room for the trailing chunks", cut},
        {"PCM format tag",
         with([](XsewParts& p) { p.format = nSoundSourceBuild::adpcmFormatChunk(1, 48000, 70, 128, 7, 1); })},
        {"44.1 kHz", with([](XsewParts& p) { p.format = nSoundSourceBuild::adpcmFormatChunk(1, 44100); })},
        {"three channels",
         with([](XsewParts& p) { p.format = nSoundSourceBuild::adpcmFormatChunk(3, 48000, 210); })},
        {"six coefficient pairs", with([](XsewParts& p) {
             // A coefficient pair is two 16-bit values, so dropping one shortens the chunk by 4
             // bytes. The padding restores the length, and the refusal has to come from the pair
             // count instead of the minimum size.
             p.format = nSoundSourceBuild::adpcmFormatChunk(1, 48000, 70, 128, 6) + "pad.";
         })},
        {"block align and samples per block disagree",
         with([](XsewParts& p) { p.format = nSoundSourceBuild::adpcmFormatChunk(1, 48000, 70, 100); })},
        {"version 2", with([](XsewParts& p) { p.version = 2; })},
    };
    // A refusal must give exactly one log line. These sources set no mPath, so the once-per-name
    // rule tested next must not silence them after the first case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExactImage image(c.file);
        rSoundSourceMSADPCM source;
        LogCapture log;
        EXPECT_FALSE(image.loadInto(source));
        EXPECT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.count("sound: "), 1u);
    }
}

// A damaged sound image asked for by name again and again is said once, with its path and what
// is wrong; another one is said on its own.
TEST(SoundSourceXsew, EachDamagedNamedSourceIsLoggedOnce) {
    XsewParts versioned = monoParts();
    versioned.version = 2;
    ExactImage wrongVersion(nSoundSourceBuild::xsewImage(versioned));
    ExactImage cut(nSoundSourceBuild::xsewImage(monoParts()).substr(0, 60));
    LogCapture log;
    // Six loads fail but only two lines may appear. A new source is made for each attempt, so the
    // record of what was already logged has to live outside the source object.
    for (int attempt = 0; attempt < 3; ++attempt) {
        for (auto [path, image] :
             {std::pair{"snd\\logged_once_a", &wrongVersion}, std::pair{"snd\\logged_once_b", &cut}}) {
            rSoundSourceMSADPCM source;
            // The path is set before loading because the expected message begins with it.
            std::snprintf(source.mPath, sizeof source.mPath, "%s", path);
            EXPECT_FALSE(image->loadInto(source));
        }
    }
    EXPECT_EQ(log.count("snd\\logged_once_a: version 2, not 1"), 1u);
    EXPECT_EQ(log.count("snd\\logged_once_b: 60 bytes, too short for its headers"), 1u);
    EXPECT_EQ(log.lines().size(), 2u);
}

// ---- reading

// Counts the seeks of every file opened while it lives.
class ScopedSeekCount final : public FileWrapSpy {
public:
    int seeks() const { return mSeeks; }

private:
    // Holds a plain pointer to the counter of the enclosing object, so a wrapped file must not
    // seek after that object is gone. The test below ends its read before the counter goes out of
    // scope.
    class CountingFile final : public ForwardingFile {
    public:
        CountingFile(std::unique_ptr<port::File> file, int* seeks)
            : ForwardingFile(std::move(file)), mpSeeks(seeks) {}
        bool seek(s64 distance, port::SeekOrigin origin, u64* position) override {
            // Counted before forwarding, so a seek that fails counts too.
            ++*mpSeeks;
            return ForwardingFile::seek(distance, origin, position);
        }

    private:
        int* mpSeeks;
    };

    std::unique_ptr<port::File> wrap(std::unique_ptr<port::File> file) override {
        return std::make_unique<CountingFile>(std::move(file), &mSeeks);
    }

    int mSeeks = 0;
};

TEST(SoundSourceRead, StreamedReadsSeekOnlyWhenThePositionMoved) {
    TempFolder folder("sndsrc");
    const std::string file = nSoundSourceBuild::xsewImage(monoParts());
    ASSERT_TRUE(folder.write("a.xsew", file));
    rSoundSourceMSADPCM source;
    ASSERT_TRUE(loadStreamed(source, folder.enginePath("a.xsew")));
    EXPECT_FALSE(source.isResident());
    // Without beginRead there is nothing to read from: the result is 0 and the null buffer must
    // not be touched.
    EXPECT_EQ(source.read(nullptr, 4, nullptr), 0u);

    // Created after loading, so the load's own file access is not counted, and before beginRead,
    // so the file opened there is wrapped.
    ScopedSeekCount count;
    ASSERT_TRUE(source.beginRead());
    char buffer[16];
    u32 position = 0;
    ASSERT_EQ(source.read(buffer, 16, &position), 16u);
    // The baseline is taken after the first read, which leaves open whether that read had to seek.
    const int afterFirst = count.seeks();
    ASSERT_EQ(source.read(buffer, 16, &position), 16u); // at the last position
    EXPECT_EQ(count.seeks(), afterFirst);
    EXPECT_EQ(std::string(buffer, 16), file.substr(16, 16));
    // The last read ended at 32, so asking for 100 costs exactly one seek. The position is then
    // advanced by the bytes read, 100 + 16 = 116.
    u32 elsewhere = 100;
    ASSERT_EQ(source.read(buffer, 16, &elsewhere), 16u);
    EXPECT_EQ(count.seeks(), afterFirst + 1);
    EXPECT_EQ(std::string(buffer, 16), file.substr(100, 16));
    EXPECT_EQ(elsewhere, 116u);
    EXPECT_TRUE(source.endRead());
    // The first endRead closed the only open read, so a second one has nothing to end and reports
    // false.
    EXPECT_FALSE(source.endRead());
}

TEST(SoundSourceRead, AReadNearTheEndGetsOnlyWhatIsLeft) {
    const std::string file = nSoundSourceBuild::xsewImage(monoParts());
    ExactImage image(file);
    rSoundSourceMSADPCM source;
    ASSERT_TRUE(image.loadInto(source));
    ASSERT_TRUE(source.beginRead());
    std::vector<char> buffer(64, 'x');
    // Ten bytes are left and 64 are asked for: the read returns 10 and moves the position to the
    // end, and the next read returns 0.
    u32 position = image.size() - 10;
    EXPECT_EQ(source.read(buffer.data(), 64, &position), 10u);
    EXPECT_EQ(std::string(buffer.data(), 10), file.substr(file.size() - 10));
    EXPECT_EQ(position, image.size());
    EXPECT_EQ(source.read(buffer.data(), 64, &position), 0u);
    // The own position when the reader names none.
    source.resetPosition(nullptr);
    // With a null position the source uses its own mReadPosition, reset to 0 just above, so four
    // bytes leave it at 4. seekToData with null moves the same field.
    EXPECT_EQ(source.read(buffer.data(), 4, nullptr), 4u);
    EXPECT_EQ(source.mReadPosition, 4u);
    EXPECT_EQ(source.seekToData(nullptr), source.getDataOffset());
    EXPECT_EQ(source.mReadPosition, source.getDataOffset());
    source.endRead();
}

TEST(SoundSourceRead, AStreamedSourceBecomesResidentWithTheSameBytes) {
    TempFolder folder("sndsrc");
    XsewParts parts = monoParts();
    parts.loopEnd = 99;
    const std::string file = nSoundSourceBuild::xsewImage(parts);
    ASSERT_TRUE(folder.write("b.xsew", file));
    ExactImage image(file);
    rSoundSourceMSADPCM resident, streamed;
    ASSERT_TRUE(image.loadInto(resident));
    ASSERT_TRUE(loadStreamed(streamed, folder.enginePath("b.xsew")));
    const rSoundSource::FormatInfo a = resident.getFormatInfo(), b = streamed.getFormatInfo();
    // Compares raw memory, padding included, so both sources must fill every byte of FormatInfo
    // alike.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    EXPECT_EQ(streamed.getDataOffset(), resident.getDataOffset());

    ASSERT_TRUE(streamed.loadToMemory());
    EXPECT_TRUE(streamed.isResident());
    // Must hold before the next line, which reads file.size() bytes from mpData.
    ASSERT_EQ(streamed.mDataLength, file.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(streamed.mpData), file.size()), file);
    EXPECT_TRUE(streamed.loadToMemory()); // already there
}

TEST(SoundSourceRead, AVanishedFileFailsReadsNotTheProgram) {
    TempFolder folder("sndsrc");
    ASSERT_TRUE(folder.write("c.xsew", nSoundSourceBuild::xsewImage(monoParts())));
    rSoundSourceMSADPCM source;
    ASSERT_TRUE(loadStreamed(source, folder.enginePath("c.xsew")));
    // The streamed source was loaded while the file existed; beginRead has to open it again and so
    // fails. The failed open must not leave the open count raised.
    std::filesystem::remove(folder.path("c.xsew"));
    LogCapture log;
    EXPECT_FALSE(source.beginRead());
    EXPECT_EQ(source.getOpenCount(), 0);
    EXPECT_FALSE(source.loadToMemory());
    char buffer[4];
    EXPECT_EQ(source.read(buffer, 4, nullptr), 0u);
    EXPECT_TRUE(log.contains("cannot open"));
}

TEST(SoundSourceRead, NoReloadUnderAnOpenReader) {
    ExactImage image(nSoundSourceBuild::xsewImage(monoParts()));
    rSoundSourceMSADPCM source;
    ASSERT_TRUE(image.loadInto(source));
    ASSERT_TRUE(source.beginRead());
    LogCapture log;
    // Replacing the data here would pull it from under the open reader, so the load is refused
    // with one log line and the source stays as it was.
    EXPECT_FALSE(image.loadInto(source));
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(source.isResident()); // the reader keeps its data
    source.endRead();
}

// ---- markers

// A source with a marker table set by the test.
class MarkedSource final : public rSoundSourcePC {
public:
    struct Spec {
        u8 id;
        u32 position;
    };
    // The order matters: makeMarkerTable provides mpMarkers, the loop fills it, and
    // buildMarkerIndex needs the ids in place. The checks are EXPECT because ASSERT returns from
    // the function, which a constructor cannot do. An empty list must also succeed.
    MarkedSource(std::initializer_list<Spec> markers, s32 loopStart, s32 loopEnd, u32 samples) {
        EXPECT_TRUE(makeMarkerTable(static_cast<u32>(markers.size())));
        u32 i = 0;
        for (const Spec& m : markers)
            mpMarkers[i++] = Marker{m.id, m.position};
        EXPECT_TRUE(buildMarkerIndex());
        mLoopStart = loopStart;
        mLoopEnd = loopEnd;
        mSamples = samples;
    }
};

TEST(SoundSourceMarkers, NextMarkerFollowsTheLoop) {
    const MarkedSource looping({{1, 100}, {2, 300}, {3, 500}}, 200, 600, 1000);
    const MarkedSource straight({{1, 100}, {2, 300}, {3, 500}}, 0, 0, 1000);
    const MarkedSource lastAtLoopStart({{1, 100}, {2, 200}}, 200, 600, 1000);
    const MarkedSource pastTheLoopEnd({{1, 100}, {2, 700}}, 0, 600, 1000);
    const MarkedSource pastTheEnd({{1, 100}, {2, 700}}, 0, 0, 600);
    // The expected value is an index into the marker table, not a marker id. A marker exactly at
    // the position counts as next: 300 gives index 1, while 301 gives index 2.
    const struct {
        const MarkedSource* source;
        u32 position;
        u16 expected;
    } cases[] = {
        {&looping, 0, 0},
        {&looping, 100, 0},
        {&looping, 150, 1},
        {&looping, 300, 1},
        {&looping, 301, 2},
        {&looping, 500, 2},
        {&looping, 550, 1},                         // past the last: the first at or after the loop start
        {&looping, 600, rSoundSource::kNoMarker},   // at the loop end
        {&straight, 550, rSoundSource::kNoMarker},  // no loop to follow
        {&straight, 1000, rSoundSource::kNoMarker}, // at the end
        {&lastAtLoopStart, 300, 1},                 // the last marker sits at the loop start
        {&lastAtLoopStart, 200, 1},
        {&pastTheLoopEnd, 300, 0}, // the next one lies past the loop end: round to the start
        {&pastTheEnd, 300, rSoundSource::kNoMarker},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.source->nextMarkerIndex(c.position), c.expected) << "position " << c.position;
    const MarkedSource none({}, 0, 0, 1000);
    EXPECT_EQ(none.nextMarkerIndex(0), rSoundSource::kNoMarker);
}

TEST(SoundSourceMarkers, PositionsAndIds) {
    // The table is in neither position nor id order. Index 1 sits at the loop end, 600, and index
    // 4 is past the table; both give position 0. The index length is 8, the highest indexed id 7
    // plus one, because 130 is left out.
    const MarkedSource source({{3, 100}, {7, 600}, {130, 300}, {3, 400}}, 200, 600, 1000);
    EXPECT_EQ(source.markerPosition(0), 100u);
    EXPECT_EQ(source.markerPosition(1), 0u); // at the loop end
    EXPECT_EQ(source.markerPosition(3), 400u);
    EXPECT_EQ(source.markerPosition(4), 0u);
    EXPECT_EQ(source.markerIndexById(3), 3); // the later marker wins
    EXPECT_EQ(source.markerIndexById(7), 1);
    EXPECT_EQ(source.markerIndexById(5), rSoundSource::kNoMarker);
    EXPECT_EQ(source.markerIndexById(130), rSoundSource::kNoMarker); // not indexed
    EXPECT_EQ(source.mMarkerIndexLength, 8);
}

TEST(SoundSourceOggQuality, NominalRateNamesTheColumnOfItsChannelCount) {
    const struct {
        u32 channels, rate;
        s32 level;
    } cases[] = {{2, 128000, 4}, {6, 516000, 4},  {1, 86000, 4},
                 {2, 100000, 0}, {2, 499821, 10}, {1, 80000, 3}};
    for (const auto& c : cases) {
        rSoundSourceOggVorbis source;
        source.mChannels = c.channels;
        source.mBitRate = c.rate;
        // Tries all eleven levels, so exactly one may match: stereo at 128000 must answer true for
        // 4 and false for the other ten.
        for (s32 level = 0; level <= 10; ++level)
            EXPECT_EQ(source.isQualityLevel(level), level == c.level)
                << c.channels << " " << c.rate << " " << level;
    }
}

} // namespace
