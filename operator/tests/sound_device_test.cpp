#include "operator/testmode_backends.h"

#include "port/audio/audio_engine.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The loudest sample of `quanta` rendered quanta of the engine's manual output.
int loudest(port::audio::Engine& engine, port::audio::ManualAudioOutput& output, u32 quanta) {
    engine.renderQuanta(quanta);
    int peak = 0;
    for (s16 s : output.takeSamples())
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    return peak;
}

TEST(TestModeSoundDevice, TheVolumeWordScalesEverythingThatPlaysAndTheMusicLoops) {
    auto manual = port::audio::createManualAudioOutput();
    port::audio::ManualAudioOutput* output = manual.get();
    ASSERT_TRUE(manual->open(port::audio::kOutputFormat));
    auto engine = port::audio::createEngine(std::move(manual));
    auto device = hx::createEngineSoundDevice(*engine);
    EXPECT_EQ(device->volumeWord(), 0xFFFFFFFFu); // full until set

    hx::WaveData wave;
    wave.channels = 2;
    wave.sampleRate = 48000;
    wave.samples.assign(480 * 2, 10000); // one quantum of a constant level
    device->playLoop("level", wave);
    EXPECT_NEAR(loudest(*engine, *output, 4), 10000, 2); // still there after four loops
    ASSERT_TRUE(device->setVolumeWord(hx::volumeWordFor(0.5f, 0.5f)));
    EXPECT_NEAR(loudest(*engine, *output, 2), 10000 * 29430 / 65535, 2);
    ASSERT_TRUE(device->setVolumeWord(0));
    EXPECT_EQ(loudest(*engine, *output, 2), 0);
    ASSERT_TRUE(device->setVolumeWord(0xFFFFFFFFu)); // put back
    device->stop();
    EXPECT_EQ(loudest(*engine, *output, 2), 0);

    device->beep(3);
    EXPECT_GT(loudest(*engine, *output, 5), 1000);
    loudest(*engine, *output, 20);              // the rest of it (15 quanta in all)
    EXPECT_EQ(loudest(*engine, *output, 5), 0); // a beep ends by itself
}

} // namespace
