// soundpack run as a user runs it; what it writes is loaded by the sound resources themselves.
#include "engine/app/tests/resource_test_support.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/sound/source/sound_source_msadpcm.h"
#include "engine/sound/source/sound_source_ogg.h"
#include "engine/sound/system/sound_system.h"
#include "engine/sound/tables/sound_bank.h"
#include "engine/sound/tables/sound_curves.h"
#include "engine/sound/tables/sound_request.h"
#include "engine/sound/tables/sound_stream_request.h"
#include "engine/sound/tests/sound_test_support.h"
#include "port/audio/ms_adpcm.h"
#include "port/audio/source_format.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tools/soundpack/pack_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#ifndef SOUNDPACK_PROGRAM
#error "the test target names the soundpack program in SOUNDPACK_PROGRAM"
#endif

namespace {

ToolRun runSoundpack(const std::vector<std::string>& args, const TempFolder& folder) {
    std::vector<std::string> all = {SOUNDPACK_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    return runTool(all, folder);
}

// Writes `text` as "t.txt" and packs it into `out` (relative to the folder).
ToolRun packText(const TempFolder& folder, const std::string& kind, const std::string& text,
                 const std::string& out) {
    // Each call overwrites the same "t.txt", so a message from the program names that file in the
    // folder. An EXPECT here lets the run go on if the write fails.
    EXPECT_TRUE(folder.write("t.txt", text));
    return runSoundpack({kind, folder.path("t.txt"), folder.path(out)}, folder);
}

// Loads `resource` from `bytes` held in a block of exactly their size.
bool loadBytes(cResource& resource, const std::string& bytes) {
    // A read past the file's end so leaves the allocation instead of meeting spare bytes; an empty
    // file still gets one byte. Block and stream are gone on return, so the resource must not rely
    // on them after load.
    std::unique_ptr<u8[]> block(new u8[bytes.size() ? bytes.size() : 1]);
    std::memcpy(block.get(), bytes.data(), bytes.size());
    DvMemoryStream stream(block.get(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
    return resource.load(&stream);
}

// Packs `text` with the program and loads what it wrote into `table`.
void packAndLoad(const std::string& kind, const std::string& text, cResource& table) {
    // An ASSERT ends only this helper, not the test that called it. Callers therefore wrap the
    // call in ASSERT_NO_FATAL_FAILURE, or they would go on with a table that was not loaded.
    TempFolder folder("soundpack");
    const ToolRun run = packText(folder, kind, text, "t.out");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_TRUE(loadBytes(table, folder.read("t.out")));
}

// Goes through the shell, so callers must put paths in single quotes. Only exit status 0 counts as
// made; sox's own output is thrown away.
bool soxMakes(const std::string& arguments) {
    return std::system(("sox " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

bool haveSox() {
    return std::system("command -v sox >/dev/null 2>&1") == 0;
}

// ---- "sbkr", with an "xsew" source the tool wrapped

class SoundpackBankTest : public ResourceFolderTest {};

TEST_F(SoundpackBankTest, TheTextComesBackThroughTheBankAndItsSource) {
    if (!haveSox())
        GTEST_SKIP() << "sox is not installed (Debian package \"sox\")";
    mFolder.makeFolder("nativePC/se");
    // 0.1 s at 48000 Hz is 4800 frames, which leaves room for the loop from 480 to 4000.
    ASSERT_TRUE(
        soxMakes("-n -r 48000 -c 1 -e ms-adpcm '" + mFolder.path("tone.wav") + "' synth 0.1 sine 440"));
    const ToolRun wrapped = runSoundpack(
        {"xsew", mFolder.path("tone.wav"), mFolder.path("nativePC/se/tone.xsew"), "--loop", "480", "4000"},
        mFolder);
    ASSERT_EQ(wrapped.exitCode, 0) << wrapped.err;

    // The text packs many forms into a few lines: an entry ahead of any group, a path, a hex
    // number, negative values, lists, a tab before the word, a comment at the end of a line, and a
    // group without entries. The doubled backslash is C++ escaping; the text holds one.
    const ToolRun packed =
        packText(mFolder, "sbkr",
                 "# two groups and a loose entry\n"
                 "entry keyHigh=9\n"
                 "group key=5 noRepeat=1 tuningKey=3\n"
                 "entry se\\tone weight=3 weightLow=0 weightHigh=2 flags=0x41 pan=-5\n"
                 "entry weight=1 weightLow=3 weightHigh=3 fineTune=-120 keyLevelCurve=0.25,-1.5\n"
                 "\tentry envBValue=1,-2,3,-4 retriggerInterval=65535   # trailing comment\n"
                 "group key=0xFFFF exclusive=1 weightSum=0\n"
                 "tuning key=4 gain=0.5 pitch=-1200\n",
                 "nativePC/se/bank.sbkr");
    ASSERT_EQ(packed.exitCode, 0) << packed.err;
    EXPECT_NE(packed.out.find("bank.sbkr: "), std::string::npos);

    auto* bank =
        static_cast<rSoundBank*>(mManager->create(&rSoundBank::sDTI, "se\\bank", ResourceLoadFlag::LoadNow));
    ASSERT_NE(bank, nullptr);
    ASSERT_EQ(bank->getGroupCount(), 2u);
    ASSERT_EQ(bank->getEntryCount(), 4u);
    ASSERT_EQ(bank->getTuningCount(), 1u);

    const rSoundBank::Group* five = bank->findGroup(5);
    ASSERT_NE(five, nullptr);
    // Entry 0 stands before the first group and belongs to none, so group 5 begins at entry 1 and
    // takes the three up to the next group line.
    EXPECT_EQ(five->mpFirst, bank->getEntry(1));
    EXPECT_EQ(five->entryCount(), 3u);
    // weightSum is not in the text for this group: the weights 3 and 1 and the third entry's
    // default of 0 add up to 4.
    EXPECT_EQ(five->mWeightSum, 4u); // the sum of its weights
    EXPECT_TRUE(five->isNoRepeat());
    EXPECT_FALSE(five->isExclusive());
    EXPECT_EQ(five->tuningKey(), 3u);
    const rSoundBank::Group* empty = bank->findGroup(0xFFFF);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->entryCount(), 0u);
    EXPECT_EQ(empty->mWeightSum, 0u);
    EXPECT_TRUE(empty->isExclusive());

    EXPECT_EQ(bank->getEntry(0)->keyHigh, 9);
    EXPECT_EQ(bank->getEntry(0)->mpSource, nullptr);
    const rSoundBank::Entry* tone = bank->getEntry(1);
    EXPECT_EQ(tone->weight, 3);
    EXPECT_EQ(tone->weightHigh, 2);
    EXPECT_EQ(tone->flags, 0x41);
    EXPECT_EQ(tone->pan, -5);
    EXPECT_EQ(tone->classId, rSoundSourceMSADPCM::sDTI.id());
    const rSoundBank::Entry* second = bank->getEntry(2);
    EXPECT_EQ(second->fineTune, -120);
    EXPECT_EQ(second->keyLevelCurve[0], 0.25f);
    EXPECT_EQ(second->keyLevelCurve[1], -1.5f);
    const rSoundBank::Entry* third = bank->getEntry(3);
    const s8 values[4] = {1, -2, 3, -4};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(third->envBValue[i], values[i]) << i;
    EXPECT_EQ(third->retriggerInterval, 65535);
    const rSoundBank::TuningRecord* tuning = bank->findTuningRecord(4);
    ASSERT_NE(tuning, nullptr);
    EXPECT_EQ(tuning->gain, 0.5f);
    EXPECT_EQ(tuning->pitch, -1200);

    // The entry's source is the wrapped WAV, made resident at the bank's post-load.
    rSoundSource* source = tone->mpSource;
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(source->isKindOf(&rSoundSourceMSADPCM::sDTI));
    EXPECT_TRUE(source->isResident());
    EXPECT_EQ(source->getChannels(), 1u);
    // The loop comes back as it was typed. wrapWav stores the end as 3999, inclusive, and the
    // source gives it back exclusive.
    EXPECT_EQ(source->getLoopStart(), 480);
    EXPECT_EQ(source->getLoopEnd(), 4000);
    cResource::release(bank);
}

// ---- end to end: a request played through the sound system onto the manual output

class SoundpackPlaybackTest : public ResourceFolderTest {};

// Follows one sound from text to output samples: a wrapped tone, a bank entry that plays it and a
// request that names the bank are packed and loaded, a command plays the request ahead of the
// listener, and the rendered output is compared with sox's decoding of the same tone times the
// expected gain. It runs twice, with and without volume correction.
TEST_F(SoundpackPlaybackTest, AMonoRequestAheadOfTheListenerReachesBothSidesCorrectedAndFolded) {
    if (!haveSox())
        GTEST_SKIP() << "sox is not installed (Debian package \"sox\")";
    mFolder.makeFolder("nativePC/se");
    ASSERT_TRUE(soxMakes("-n -r 48000 -c 1 -e ms-adpcm '" + mFolder.path("tone.wav") +
                         "' synth 0.2 sine 300 vol 0.8"));
    ASSERT_TRUE(soxMakes("'" + mFolder.path("tone.wav") + "' -t raw -e signed -b 16 '" +
                         mFolder.path("tone.raw") + "'"));
    const std::string raw = mFolder.read("tone.raw");
    std::vector<s16> source(raw.size() / 2);
    std::memcpy(source.data(), raw.data(), source.size() * 2);
    // Two quanta are rendered below, and the comparison reads one source sample for each of their
    // frames.
    ASSERT_GE(source.size(), 2 * port::audio::kQuantumFrames);
    ASSERT_EQ(runSoundpack({"xsew", mFolder.path("tone.wav"), mFolder.path("nativePC/se/tone.xsew")}, mFolder)
                  .exitCode,
              0);
    // The group key is the bankKey of the request below, and the entry's key range and variation
    // range take in its key 60 and variation 60.
    ASSERT_EQ(packText(mFolder, "sbkr",
                       "group key=1\n"
                       "entry se\\tone level=127 keyHigh=127 keyLevelLow=127 keyLevelHigh=127 rootKey=60 "
                       "variationHigh=255\n",
                       "nativePC/se/bank.sbkr")
                  .exitCode,
              0);
    ASSERT_EQ(packText(mFolder, "srqr",
                       "bank se\\bank\n"
                       "request number=1 action=1 bank=0 bankKey=1 key=60 variation=60 angle=-1 volume=0 "
                       "sendVolume=-96 lfeVolume=-96 centerMix=100 priority=10\n",
                       "nativePC/se/table.srqr")
                  .exitCode,
              0);
    auto* table = static_cast<rSoundRequest*>(
        mManager->create(&rSoundRequest::sDTI, "se\\table", ResourceLoadFlag::LoadNow));
    ASSERT_NE(table, nullptr);

    // The request's variation is the note: the entry's root key, so the source plays at its own pitch.
    for (bool corrected : {true, false}) {
        // A new engine and sound for each pass, so no voice of the first is still there in the
        // second. The engine is declared first and so destroyed last, after the sound.
        ScopedSoundEngine engine;
        sSound sound(0, 0);
        // The test is the update thread from here on.
        sound.getUpdateThread().join();
        sound.setCorrectVolume(corrected);
        SoundParamBlock ahead; // straight ahead of listener 0 at 1024
        ahead.setF(2, -1024.0f);
        sound.pushCommand(table, 1, 0, ahead, false, SoundCommand::kPlay, SoundCommand::kPlayAtPosition,
                          nullptr, 0);
        // These calls take the pushed command through to a started voice; the count below makes
        // sure of that before any samples are compared.
        sound.move();
        sound.updateStep();
        u32 sounding = 0;
        // A voice counts only if it is both playing and started. One sounding voice means that the
        // output holds the tone alone, so it can be compared sample by sample.
        for (const SoundSeVoice& voice : sound.mSeVoice)
            sounding +=
                voice.mState == SoundVoice::kPlaying && (voice.mFlags & SoundVoice::kFlagStarted) ? 1 : 0;
        ASSERT_EQ(sounding, 1u);
        const std::vector<s16> out = engine.render(2);
        ASSERT_EQ(out.size(), 4 * port::audio::kQuantumFrames);
        // A source sample of 10000 should come out as 5805 when corrected and as 7079 when not.
        const f32 gain = corrected ? 0.82f * 0.70794576f : 0.70794576f; // 0.5805 / 0.7079
        u32 worst = 0;
        for (u32 i = 0; i < 2 * port::audio::kQuantumFrames; ++i) {
            const s32 expected = static_cast<s32>(std::lround(source[i] * gain));
            // Left and right are held against the same value, because a mono source straight ahead
            // must reach both sides alike. The largest difference is kept, so one bad sample is
            // enough to fail.
            worst = std::max<u32>(worst, static_cast<u32>(std::abs(out[2 * i] - expected)));
            worst = std::max<u32>(worst, static_cast<u32>(std::abs(out[2 * i + 1] - expected)));
        }
        EXPECT_LE(worst, 1u) << (corrected ? "corrected" : "plain");
        // Stops the voices while the sound, the engine and the table are still there.
        sound.stopAll();
    }
    cResource::release(table);
}

// ---- "srqr"

TEST(SoundpackRequest, TheTextComesBackThroughTheRequestTable) {
    rSoundRequest table;
    // The first request names speaker set 0 while the set's line comes only later, so this text
    // also shows that a link may point downwards. The second request gives only its number and
    // shows the defaults.
    ASSERT_NO_FATAL_FAILURE(
        packAndLoad("srqr",
                    "bank se\\common\n"
                    "bank se\\stage\n"
                    "request number=7 bank=1 bankKey=5 volume=-3.5 pitch=-100 group=1,-2,3 "
                    "category=0x10 priority=200 speakerSet=0 dopplerFactor=1e-1\n"
                    "request number=65535\n"
                    "speakerSet coordinate=1\n"
                    "speaker position=1,2,3 orientation=0,0.5,0 curve=0\n"
                    "speaker position=-1,0,0\n"
                    "curve zeroRadianValue=0 piRadianValue=-6\n"
                    "element angle=0.25 value=-1\n"
                    "element angle=0.75 value=-3\n",
                    table));
    ASSERT_EQ(table.getRequestNum(), 2u);
    ASSERT_EQ(table.getNameNum(), 2u);
    EXPECT_STREQ(table.getName(0), "se\\common");
    EXPECT_STREQ(table.getName(1), "se\\stage");

    const rSoundRequest::RequestInfo* record = table.findRequest(7);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->bank, 1);
    EXPECT_EQ(record->bankKey, 5);
    EXPECT_EQ(record->volume, -3.5f);
    EXPECT_EQ(record->pitch, -100);
    EXPECT_EQ(record->group[0], 1);
    EXPECT_EQ(record->group[1], -2);
    EXPECT_EQ(record->group[2], 3);
    EXPECT_EQ(record->category, 0x10u);
    EXPECT_EQ(record->priority, 200);
    EXPECT_EQ(record->dopplerFactor, 0.1f);
    EXPECT_EQ(record->next, -1); // links not given are none
    EXPECT_EQ(table.getRecord(1)->number, 0xFFFF);
    // -1 although two banks exist: a request that names none must not fall back to bank 0.
    EXPECT_EQ(table.getRecord(1)->bank, -1);
    EXPECT_EQ(table.getSpeakerSet(table.getRecord(1)), nullptr);

    const rSoundRequest::SpeakerSet* set = table.getSpeakerSet(record);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->coordinate, 1u);
    // The text does not give this count; it comes from the two speaker lines after the set.
    ASSERT_EQ(set->speakerNum, 2u);
    const rSoundRequest::SpeakerTables& tables = table.getSpeakerTables();
    const rSoundRequest::Speaker* speakers = tables.firstSpeaker(*set);
    ASSERT_NE(speakers, nullptr);
    EXPECT_EQ(speakers[0].position[2], 3.0f);
    EXPECT_EQ(speakers[0].orientation[1], 0.5f);
    EXPECT_EQ(speakers[1].position[0], -1.0f);
    EXPECT_EQ(tables.curve(speakers[1]), nullptr);
    const rSoundRequest::DirectionalCurve* curve = tables.curve(speakers[0]);
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->piRadianValue, -6.0f);
    ASSERT_EQ(curve->elementNum, 2u);
    EXPECT_EQ(tables.firstElement(*curve)[1].angle, 0.75f);
    EXPECT_EQ(tables.firstElement(*curve)[1].value, -3.0f);
}

// ---- "stqr"

TEST(SoundpackStreamRequest, TheTextComesBackThroughTheStreamRequestTable) {
    rSoundStreamRequest table;
    // Each stream leaves out one thing the tool must fill in: the first its class, the second its
    // format. The requests name the streams in crossed order, so a mix-up of row number and stream
    // number would show.
    ASSERT_NO_FATAL_FAILURE(
        packAndLoad("stqr",
                    "stream bgm\\title format=3 samples=96000 channels=2 sampleRate=48000 "
                    "loopStart=4800 loopEnd=19200 dataSize=123456\n"
                    "stream snd\\jingle class=rSoundSourceMSADPCM channels=1\n"
                    "request number=3 stream=1 type=1 fadeTime=500 userParam8=1,2,3,4 "
                    "userParam16=-1,0,1,2\n"
                    "request number=1 stream=0 type=1 volume=-6\n",
                    table));
    ASSERT_EQ(table.getStreamNum(), 2u);
    ASSERT_EQ(table.getRequestNum(), 2u);
    const rSoundStreamRequest::Stream* title = table.getStream(table.findRequest(1));
    ASSERT_NE(title, nullptr);
    EXPECT_STREQ(title->mpName, "bgm\\title");
    EXPECT_EQ(title->mFormat, 3u);
    EXPECT_EQ(title->mClassId, rSoundSourceOggVorbis::sDTI.id()); // the class of its format
    EXPECT_EQ(title->mSamples, 96000u);
    EXPECT_EQ(title->mChannels, 2u);
    // The loop points of a stream come back as written; here the end is not turned into an
    // inclusive one as in an "xsew" file.
    EXPECT_EQ(title->mLoopStart, 4800);
    EXPECT_EQ(title->mLoopEnd, 19200);
    EXPECT_EQ(title->mDataSize, 123456u);
    const rSoundStreamRequest::RequestInfo* three = table.findRequest(3);
    ASSERT_NE(three, nullptr);
    const rSoundStreamRequest::Stream* jingle = table.getStream(three);
    ASSERT_NE(jingle, nullptr);
    EXPECT_STREQ(jingle->mpName, "snd\\jingle");
    EXPECT_EQ(jingle->mFormat, 2u);
    EXPECT_EQ(jingle->mClassId, rSoundSourceMSADPCM::sDTI.id());
    EXPECT_EQ(three->fadeTime, 500u);
    EXPECT_EQ(three->userParam8[3], 4);
    EXPECT_EQ(three->userParam16[0], -1);
    EXPECT_EQ(table.findRequest(1)->volume, -6.0f);
}

TEST(SoundpackStreamRequest, ATableWithoutStreamsLoadsAndPostLoads) {
    rSoundStreamRequest table;
    // With no stream lines the stream list is empty and the request's link stays -1. The lookup
    // must then return null, and post-load must get by without streams.
    ASSERT_NO_FATAL_FAILURE(packAndLoad("stqr", "request number=2\n", table));
    EXPECT_EQ(table.getStreamNum(), 0u);
    EXPECT_EQ(table.getStream(table.findRequest(2)), nullptr);
    EXPECT_TRUE(table.postLoad());
}

// ---- Refusals

TEST(SoundpackCurves, TheTextComesBackThroughTheCurveSet) {
    rSoundCurveSet set;
    // The entry's direct link is curve 1 and its lfe link curve 0; it gives no send link. The
    // point belongs to the curve line above it and bends only the first of its two halves.
    ASSERT_NO_FATAL_FAILURE(packAndLoad("scsr",
                                        "entry direct=1 lfe=0\n"
                                        "curve maxDistance=10 startValue=1,1 endValue=0,0\n"
                                        "curve maxDistance=100 startValue=1,0.5 endValue=0,0.25\n"
                                        "point half=0 x=0.5 y=0.8\n",
                                        set));
    EXPECT_EQ(set.getEntryCount(), 1u);
    EXPECT_EQ(set.getCurveCount(), 2u);
    // On curve 1, 25 of 100 is x = 0.25, midway between 1 at x = 0 and the point's 0.8 at x = 0.5:
    // 0.9.
    EXPECT_FLOAT_EQ(set.evaluateDirect(0, 25, 0), 0.9f);
    // With 3000 as the third argument the second values count: they run from 0.5 to 0.25 without a
    // point, so x = 0.5 gives 0.375.
    EXPECT_FLOAT_EQ(set.evaluateDirect(0, 50, 3000), 0.375f);
    EXPECT_FLOAT_EQ(set.evaluateLfe(0, 5, 0), 0.5f);
    // No send curve evaluates to 1, not to 0.
    EXPECT_EQ(set.evaluateSend(0, 5, 0), 1.0f);
}

TEST(SoundpackCurves, TheTextComesBackThroughTheDirectionalSet) {
    rSoundDirectionalSet set;
    ASSERT_NO_FATAL_FAILURE(packAndLoad("sdsr",
                                        "entry number=3 curve=0\n"
                                        "entry number=8\n"
                                        "curve valueAt0=0.2 valueAt1=0.8\n"
                                        "element position=0.5 value=0.9\n",
                                        set));
    // evaluate is given the entry's number, 3, and not its row. At 0.5 it meets the element
    // itself.
    EXPECT_FLOAT_EQ(set.evaluate(3, 0.5f), 0.9f);
    // Midway between 0.2 at 0 and the element's 0.9 at 0.5 lies 0.55.
    EXPECT_FLOAT_EQ(set.evaluate(3, 0.25f), 0.55f);
    EXPECT_EQ(set.evaluate(8, 0.5f), 1.0f);
    TempFolder folder("soundpack");
    // A link to curve 1 with no curve line, and a point with no curve to belong to, are refused.
    EXPECT_EQ(packText(folder, "sdsr", "entry number=3 curve=1\n", "t.out").exitCode, 1);
    EXPECT_EQ(packText(folder, "scsr", "point x=1 y=1\n", "t.out").exitCode, 1);
}

TEST(SoundpackText, BadLinesAreRefusedWithTheirLineNumbers) {
    // One character more than the 63 that a bank entry's path may have.
    const std::string longPath(64, 'a');
    const struct {
        const char* kind;
        std::string text;
        const char* where; // "t.txt:N: " and the reason
        const char* reason;
    } cases[] = {
        {"sbkr", "group key=70000\n", "t.txt:1: ", "key wants a whole number from 0 to 65535"},
        {"sbkr", "# weights are whole\ngroup key=1\n\nentry weight=3.5\n", "t.txt:4: ", "weight wants"},
        {"sbkr", "entry weight=256\n", "t.txt:1: ", "from 0 to 255"},
        {"sbkr", "entry pan=-129\n", "t.txt:1: ", "from -128 to 127"},
        {"sbkr", "group key=1\ngroup key=1 key=2\n", "t.txt:2: ", "given twice"},
        {"sbkr", "entry colour=3\n", "t.txt:1: ", "has no field colour"},
        {"sbkr", "gruop key=1\n", "t.txt:1: ", "\"gruop\" is no line of a bank"},
        {"sbkr", "entry se\\a se\\b\n", "t.txt:1: ", "a second path"},
        {"sbkr", "entry se\\a class=rSoundBank\n", "t.txt:1: ", "no sound-source class"},
        {"sbkr", "entry class=rSoundSourceMSADPCM\n", "t.txt:1: ", "without a source has no class"},
        {"sbkr", "entry " + longPath + "\n", "t.txt:1: ", "longer than 63 characters"},
        {"sbkr", "tuning key=1 gain=inf\n", "t.txt:1: ", "gain wants a number"},
        {"sbkr", "entry keyLevelCurve=1\n", "t.txt:1: ", "takes 2 values"},
        {"sbkr", "group =3\n", "t.txt:1: ", "names no field"},
        {"sbkr", "group tuningKey=16\n", "t.txt:1: ", "from 0 to 15"},
        {"srqr", "bank se\\a\nrequest number=1 bank=1\n", "t.txt:2: ", "bank 1 is past the 1"},
        {"srqr", "request volume=1,5\n", "t.txt:1: ", "volume takes 1 value"}, // no decimal comma
        {"srqr", "request group=1,2\n", "t.txt:1: ", "group takes 3 values"},
        {"srqr", "request number=-1\n", "t.txt:1: ", "from 0 to 65535"},
        {"srqr", "request number=0x1G\n", "t.txt:1: ", "number wants"},
        {"srqr", "request pitch=0x10\n", "t.txt:1: ", "pitch wants"}, // hex only where never negative
        {"srqr", "request speakerSet=0\n", "t.txt:1: ", "speakerSet 0 is past the 0"},
        {"srqr", "bank\n", "t.txt:1: ", "names its resource path"},
        {"srqr", "bank se\\a volume=1\n", "t.txt:1: ", "takes only its path"},
        {"srqr", "request se\\a\n", "t.txt:1: ", "is no field"},
        {"srqr", "stream a\n", "t.txt:1: ", "is no line of a request table"},
        {"stqr", "stream a\\b format=4\n", "t.txt:1: ", "format wants a whole number from 2 to 3"},
        {"stqr", "request\nspeakerSet\nspeaker curve=2\n", "t.txt:3: ", "curve 2 is past the 0"},
        {"stqr", "request number=1 stream=0\n", "t.txt:1: ", "stream 0 is past the 0"},
        {"stqr", "stream a class=NoSuchClass\n", "t.txt:1: ", "\"NoSuchClass\" is no sound-source class"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string kind = c.kind;
        // Any kind that is neither "sbkr" nor "srqr" is packed as a stream-request table, so cases
        // of another kind need a branch of their own here.
        const soundpack::TableKind table = kind == "sbkr"   ? soundpack::TableKind::Bank
                                           : kind == "srqr" ? soundpack::TableKind::Request
                                                            : soundpack::TableKind::StreamRequest;
        std::string out, error;
        EXPECT_FALSE(soundpack::packTable(table, c.text, "t.txt", out, error));
        // rfind with position 0 can match only at the very start, so this asks for a prefix.
        EXPECT_EQ(error.rfind(c.where, 0), 0u) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_TRUE(out.empty());
    }
}

TEST(SoundpackText, TheProgramNamesTheBadLineAndWritesNothing) {
    TempFolder folder("soundpack");
    const ToolRun run = packText(folder, "sbkr", "group key=1\nentry weight=300\n", "out.sbkr");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(
        run.err.find("soundpack: " + folder.path("t.txt") + ":2: weight wants a whole number from 0 to 255"),
        std::string::npos)
        << run.err;
    EXPECT_FALSE(folder.exists("out.sbkr"));
}

TEST(SoundpackText, TablesTheResourceRefusesAreNotWritten) {
    TempFolder folder("soundpack");
    // An older output file is put in place, to see that a refused table leaves it untouched.
    ASSERT_TRUE(folder.write("out.stqr", "older"));
    // A stream no request plays: the table's own check, with its reason.
    const ToolRun run = packText(folder, "stqr", "stream snd\\alone\nrequest number=1\n", "out.stqr");
    EXPECT_EQ(run.exitCode, 1);
    // There is no line number, because each line is fine by itself and the tables as a whole are
    // at fault. What follows is the resource's own log message.
    EXPECT_NE(run.err.find("t.txt: the tables do not hold: sound: "), std::string::npos) << run.err;
    EXPECT_EQ(folder.read("out.stqr"), "older");
}

TEST(SoundpackCommandLine, UsageAndInputErrorsHaveTheirExitCodes) {
    TempFolder folder("soundpack");
    ASSERT_TRUE(folder.write("t.txt", "request number=1\n"));
    // Exit code 2 means the command line has the wrong shape, 1 that a value or a file does not
    // hold. So "--loop 5" lacks a number and gives 2, while "--loop 5 0" has both but an end of 0,
    // and gives 1. The date is refused for its month, 13.
    const struct {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    } cases[] = {
        {{}, 2, "usage: soundpack"},
        {{"sbkx", folder.path("t.txt"), folder.path("o")}, 2, "usage: soundpack"},
        {{"srqr", folder.path("t.txt")}, 2, "usage: soundpack"},
        {{"srqr", folder.path("t.txt"), folder.path("o"), "extra"}, 2, "usage: soundpack"},
        {{"xsew", folder.path("t.txt"), folder.path("o"), "--loop", "5"}, 2, "usage: soundpack"},
        {{"xsew", folder.path("t.txt"), folder.path("o"), "--loop", "5", "0"}, 1, "--loop wants"},
        {{"xsew", folder.path("t.txt"), folder.path("o"), "--date", "20241314000000"}, 1, "--date wants"},
        {{"srqr", folder.path("none.txt"), folder.path("o")}, 1, "none.txt: cannot read"},
        {{"xsew", folder.path("t.txt"), folder.path("o")}, 1, "t.txt: not a RIFF WAVE file"},
        {{"srqr", folder.path("t.txt"), folder.path("no/such/folder/o")}, 1, "cannot create"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? std::string("no arguments") : c.args[0] + " ... " + c.args.back());
        const ToolRun run = runSoundpack(c.args, folder);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    EXPECT_FALSE(folder.exists("o"));
    // Help that was asked for goes to standard output with exit code 0; the usage errors above go
    // to standard error.
    const ToolRun help = runSoundpack({"--help"}, folder);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("usage: soundpack"), std::string::npos);
}

// ---- "xsew" from sox's MS-ADPCM files

TEST(SoundpackXsew, AWrappedSoxFileDecodesToSoxsOwnSamples) {
    if (!haveSox())
        GTEST_SKIP() << "sox is not installed (Debian package \"sox\")";
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        TempFolder folder("soundpack");
        // Two tones of different pitch, so that swapped channels cannot pass as equal.
        const std::string tones = channels == 1 ? "sine 440" : "sine 440 sine 660";
        ASSERT_TRUE(soxMakes("-n -r 48000 -c " + std::to_string(channels) + " -e ms-adpcm '" +
                             folder.path("t.wav") + "' synth 0.1 " + tones + " vol 0.5"));
        ASSERT_TRUE(
            soxMakes("'" + folder.path("t.wav") + "' -t raw -e signed -b 16 '" + folder.path("t.raw") + "'"));
        const std::string raw = folder.read("t.raw");
        std::vector<s16> reference(raw.size() / 2);
        std::memcpy(reference.data(), raw.data(), reference.size() * 2);
        // An empty reference would make the loop at the end compare nothing and pass.
        ASSERT_FALSE(reference.empty());

        const ToolRun run = runSoundpack(
            {"xsew", folder.path("t.wav"), folder.path("t.xsew"), "--date", "20240314150926"}, folder);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        rSoundSourceMSADPCM source;
        const std::string file = folder.read("t.xsew");
        std::unique_ptr<u8[]> block(new u8[file.size()]);
        std::memcpy(block.get(), file.data(), file.size());
        DvMemoryStream stream(block.get(), static_cast<u32>(file.size()), DvMemoryStream::kModeReadable);
        ASSERT_TRUE(source.load(&stream));
        EXPECT_EQ(source.getChannels(), static_cast<u32>(channels));
        // Without --loop the image stores 0 for both points, which the source must read as no
        // loop.
        EXPECT_FALSE(source.hasLoop());
        EXPECT_EQ(source.mVersion, 1u);
        EXPECT_EQ(source.mYear, 2024);
        EXPECT_EQ(source.mMonth, 3);
        EXPECT_EQ(source.mDay, 14);
        EXPECT_EQ(source.mHour, 15);
        EXPECT_EQ(source.mMinute, 9);
        EXPECT_EQ(source.mSecond, 26);

        const u8* formatBlock = nullptr;
        u32 formatBytes = 0;
        // Decoding uses the format block and data that the loaded source gives out, not those of
        // the WAV, so the whole way through the file is tested.
        ASSERT_TRUE(source.getFormatBlock(&formatBlock, &formatBytes));
        port::audio::SourceFormat format;
        ASSERT_TRUE(port::audio::readFormatBlock(formatBlock, formatBytes, format));
        void* data = nullptr;
        u32 samples = 0;
        ASSERT_TRUE(source.getDataInfo(&data, &samples));
        const u32 blocks = source.getEncodedSize() / format.blockAlign;
        // samplesPerBlock counts frames, so the channels multiply it. The size_t keeps the product
        // out of 32-bit arithmetic.
        std::vector<s16> decoded(size_t{blocks} * format.samplesPerBlock * channels);
        ASSERT_TRUE(port::audio::decodeMsAdpcm(format, static_cast<const u8*>(data),
                                               size_t{blocks} * format.blockAlign, decoded.data()));
        // Whole blocks may hold more than sox gives out, so only the reference's length is
        // compared.
        ASSERT_GE(decoded.size(), reference.size());
        for (size_t i = 0; i < reference.size(); ++i)
            ASSERT_EQ(decoded[i], reference[i]) << "sample " << i;
    }
}

TEST(SoundpackXsew, FilesAndLoopsThatDoNotHoldAreRefused) {
    if (!haveSox())
        GTEST_SKIP() << "sox is not installed (Debian package \"sox\")";
    TempFolder folder("soundpack");
    // One good file and two that are each wrong in one way: the wrong sample rate, and plain PCM
    // instead of MS-ADPCM. The damaged files below are made from the good one.
    ASSERT_TRUE(soxMakes("-n -r 48000 -c 1 -e ms-adpcm '" + folder.path("a.wav") + "' synth 0.1 sine 440"));
    ASSERT_TRUE(
        soxMakes("-n -r 44100 -c 1 -e ms-adpcm '" + folder.path("slow.wav") + "' synth 0.1 sine 440"));
    ASSERT_TRUE(soxMakes("-n -r 48000 -c 1 -b 16 '" + folder.path("pcm.wav") + "' synth 0.1 sine 440"));
    const std::string good = folder.read("a.wav");
    ASSERT_GT(good.size(), 100u);
    // Every chunk size is held against the file.
    std::string cut = good.substr(0, good.size() - 10);
    std::string longData = good;
    const size_t data = good.find("data");
    ASSERT_NE(data, std::string::npos);
    const u32 huge = 0xFFFFFFF0u;
    // The size stands right after the four letters of the chunk's name. 0xFFFFFFF0 is the
    // 4294967280 in the expected message, and so near to 2^32 that adding the chunk's position to
    // it in 32 bits would wrap round to a small number.
    std::memcpy(longData.data() + data + 4, &huge, 4);
    std::string noData = good.substr(0, data);
    // The RIFF size counts the file without its first 8 bytes. It is set right again, or the file
    // would fail for that size, as "cut.wav" does, and not for the lack of a data chunk.
    const u32 riff = static_cast<u32>(noData.size() - 8);
    std::memcpy(noData.data() + 4, &riff, 4);
    ASSERT_TRUE(folder.write("cut.wav", cut));
    ASSERT_TRUE(folder.write("long.wav", longData));
    ASSERT_TRUE(folder.write("nodata.wav", noData));

    // The loop 100-100 is empty because the end is exclusive, and 999999 lies far past the roughly
    // 4800 frames of 0.1 s.
    const struct {
        const char* file;
        std::vector<std::string> options;
        const char* reason;
    } cases[] = {
        {"cut.wav", {}, "the RIFF chunk of"},
        {"long.wav", {}, "the \"data\" chunk of 4294967280 bytes"},
        {"nodata.wav", {}, "no \"data\" chunk"},
        {"slow.wav", {}, "not 48 kHz MS-ADPCM"},
        {"pcm.wav", {}, "not 48 kHz MS-ADPCM"},
        {"a.wav", {"--loop", "100", "100"}, "the loop 100-100 does not lie in the"},
        {"a.wav", {"--loop", "0", "999999"}, "does not lie in the"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> args = {"xsew", folder.path(c.file), folder.path("out.xsew")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolRun run = runSoundpack(args, folder);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_FALSE(folder.exists("out.xsew"));
    }
}

} // namespace
