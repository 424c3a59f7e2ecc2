// A stream played by command from files: the stream-request table and its Ogg Vorbis source made
// by the resource manager, the command run by the update step, the source opened, prepared and
// decoded ahead by the load step, the samples heard on the manual output.
#include "engine/app/tests/resource_test_support.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/sound/native/native_system.h"
#include "engine/sound/native/native_voice.h"
#include "engine/sound/source/sound_source_ogg.h"
#include "engine/sound/system/sound_system.h"
#include "engine/sound/tables/sound_stream_request.h"
#include "engine/sound/tests/sound_source_support.h"
#include "engine/sound/tests/sound_test_support.h"
#include "port/audio/tests/audio_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// True only if the shell ran the command and it ended with status 0. The tool's own output is
// dropped, so a failure shows up just as a failed assertion in the caller.
bool runStreamTool(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

class SoundStreamPlaybackTest : public ResourceFolderTest {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp here, so the base set-up does not run and neither does the
        // test body.
        if (!haveTool("sox") || !haveTool("oggenc") || !haveTool("oggdec"))
            GTEST_SKIP() << "sox, oggenc or oggdec is not installed (Debian packages \"sox\", "
                            "\"vorbis-tools\"); no Ogg Vorbis stream";
        ResourceFolderTest::SetUp();
    }

    // The stream table "bgm\list" with record 1 playing the streamed source "bgm\tone".
    rSoundStreamRequest* makeTable(u32 samples) {
        // The 2 and 48000 have to agree with the file that sox writes in the test. The sample
        // count is per channel: half a second is 24000, not 48000.
        rSoundStreamRequest::StreamEntry entry{0,
                                               0,
                                               samples,
                                               2,
                                               48000,
                                               -1,
                                               -1,
                                               rSoundSourceOggVorbis::sDTI.id(),
                                               rSoundSource::kFormatOggVorbis};
        const char* names[] = {"bgm\\tone"};
        rSoundStreamRequest::RequestInfo r{};
        r.number = 1;
        r.category = 1;
        r.action = 1;
        r.type = rSoundStreamRequest::kTypeStreamed;
        r.group[0] = r.group[1] = r.group[2] = -1;
        r.priority = 10;
        r.next = -1;
        r.angle = -1;
        r.sendVolume = r.lfeVolume = -96.0f;
        r.volumeCurve = r.sendCurve = r.directionalCurve = r.lfeCurve = -1;
        r.stream = 0;
        r.centerMix = 100;
        r.dryCategory = r.wetCategory = -1;
        r.speakerSet = -1;
        rSoundStreamRequest built;
        if (!built.build(&entry, names, 1, &r, 1, {}))
            return nullptr;
        DvMemoryStream out;
        if (!built.save(&out))
            return nullptr;
        // The table is binary and may hold zero bytes, so the string is built from the pointer and
        // the written length that tell() gives after the save.
        writeFile("nativePC/bgm/list.stqr",
                  std::string(reinterpret_cast<const char*>(out.getBuffer()), out.tell()));
        // Loads the table back from the file just written, so the play uses a saved and reloaded
        // table, not the one in memory. The caller releases the result.
        return static_cast<rSoundStreamRequest*>(
            mManager->create(&rSoundStreamRequest::sDTI, "bgm\\list", ResourceLoadFlag::LoadNow));
    }
};

TEST_F(SoundStreamPlaybackTest, APlayCommandStreamsTheSourceToItsEnd) {
    // Half a second at 48000 Hz gives the 24000 frames asserted below. The two channels carry
    // different tones, so swapped or merged channels would not match.
    ASSERT_TRUE(runStreamTool("sox -n -r 48000 -c 2 -b 16 '" + mFolder.path("t.wav") +
                              "' synth 0.5 sine 440 sine 550 vol 0.6"));
    ASSERT_TRUE(runStreamTool("oggenc -Q -c 'Ver=1' -o '" + mFolder.path("nativePC/bgm/tone.sngw") + "' '" +
                              mFolder.path("t.wav") + "'"));
    // Vorbis is lossy, so the expected samples come from decoding the encoded file, not from the
    // wav. Raw output has no header and can be read straight as samples.
    ASSERT_TRUE(runStreamTool("oggdec -Q -R -o '" + mFolder.path("t.raw") + "' '" +
                              mFolder.path("nativePC/bgm/tone.sngw") + "'"));
    const std::vector<s16> reference = asSamples(mFolder.read("t.raw"));
    const u32 frames = static_cast<u32>(reference.size() / 2);
    ASSERT_EQ(frames, 24000u);

    ScopedSoundEngine engine;
    {
        // This block closes before the engine goes out of scope, so the sound system is destroyed
        // while the engine still exists.
        sSound sound(0, 0);
        // The test is both threads.
        sound.getUpdateThread().join();
        sound.getLoadThread().join();
        rSoundStreamRequest* table = makeTable(frames);
        ASSERT_NE(table, nullptr);
        // The slot is filled between claim and publish; commandStep runs the command in the loop
        // below, after it is published.
        SoundStreamCommand* command = sound.mStreamCommand.claim();
        ASSERT_NE(command, nullptr);
        command->mKind = SoundCommand::kPlay;
        command->mMode = SoundCommand::kPlay2D;
        command->mpRequest = table;
        command->mRequestRef = table;
        // This reference goes with the command. The test keeps the one it got from makeTable and
        // gives it back at the end.
        cResource::addRef(table);
        command->mIndex = 1;
        sound.mStreamCommand.publish();

        SoundStreamVoice& voice = sound.mStreamVoice[0];
        std::vector<s16> out;
        bool started = false, ended = false;
        // The limit makes a stream that never ends fail the check after the loop instead of
        // hanging the test.
        for (u32 quantum = 0; quantum < 200 && !ended; ++quantum) {
            sound.mSoundTime += 10; // a quantum of the sound clock
            sound.commandStep();
            // Quantum 0 counts too, so the load step follows directly on the step that takes the
            // command.
            if (quantum % 8 == 0)
                sound.loadStep(); // the load thread runs about a tenth as often
            started = started || voice.mState == SoundVoice::kPlaying;
            // The voice is idle before it starts as well, so idle means ended only once playing
            // has been seen.
            ended = started && voice.mState == SoundVoice::kIdle;
            const std::vector<s16> chunk = engine.render(1);
            out.insert(out.end(), chunk.begin(), chunk.end());
        }
        EXPECT_TRUE(ended) << "state " << voice.mState;
        // The destructor waits for the load thread to end a stream: be that thread.
        voice.stop();
        // The check above does not abort the test, so a stream that failed to end can still be
        // running here and needs both steps to wind down.
        for (u32 i = 0; i < 100 && voice.mState != SoundVoice::kIdle; ++i) {
            sound.loadStep();
            sound.commandStep();
        }
        EXPECT_EQ(voice.mpNativeVoice, nullptr);
        size_t first = 0;
        while (first < out.size() && out[first] == 0)
            ++first;
        // A sine starts at zero, so the first sound heard lies a little after the stream's real
        // start. Rounding down recovers it: with 960 samples to a quantum, index 1923 would go
        // back to 1920.
        first -= first % (2 * port::audio::kQuantumFrames); // a stream starts with a quantum
        // Guards the indexing below, and also fails when the output was silent throughout.
        ASSERT_LE(first + reference.size(), out.size());
        size_t far = 0;
        // Counts samples more than 2 steps from the reference, which leaves room for rounding
        // differences. The subtraction is done in int and cannot overflow.
        for (size_t i = 0; i < reference.size(); ++i)
            far += std::abs(out[first + i] - reference[i]) > 2;
        EXPECT_EQ(far, 0u);
        for (size_t i = first + reference.size(); i < out.size(); ++i)
            ASSERT_EQ(out[i], 0) << "after the stream, sample " << i;
        cResource::release(table);
    }
}

} // namespace
