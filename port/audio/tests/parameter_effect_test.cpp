/*
 * Checks when a block given to setParameters reaches an effect's process, and on which thread.
 * BlockRecorder keeps the last delivered block in `current`, and process appends it to
 * seenAtProcess, both under one mutex. The first test renders quanta by hand in step with a setter
 * thread, the second lets the mixer thread run freely, and the last uses the effect without an
 * engine to check block sizes.
 */
#include "port/audio/audio_engine.h"

#include "port/audio/tests/audio_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

using namespace port::audio;

// Notes the block each process runs with, and the thread that delivered it.
class BlockRecorder final : public ParameterEffect {
public:
    BlockRecorder() : ParameterEffect(sizeof(u32), nullptr) {}

    void process(f32*, BufferFlags, u32, u32, BufferFlags&) override {
        std::lock_guard<std::mutex> lock(mutex);
        seenAtProcess.push_back(current);
        processThread = std::this_thread::get_id();
        changed.notify_all();
    }
    // Waits until process has run `count` times in all; false after a generous deadline.
    bool waitForProcesses(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate guards against spurious wakeups, and its value is what wait_for returns,
        // so a count reached just at the deadline still gives true.
        return changed.wait_for(lock, std::chrono::seconds(10),
                                [&] { return seenAtProcess.size() >= count; });
    }
    size_t processes() {
        std::lock_guard<std::mutex> lock(mutex);
        return seenAtProcess.size();
    }

    std::mutex mutex;
    std::condition_variable changed;
    // Entry i is the value process number i ran with; 0 means that no block had been delivered
    // yet. Hold the mutex to read it while an engine may be rendering.
    std::vector<u32> seenAtProcess;
    std::thread::id processThread, parameterThread;

protected:
    void onParameters(const void* block, u32 bytes) override {
        ASSERT_EQ(bytes, sizeof(u32));
        std::lock_guard<std::mutex> lock(mutex);
        std::memcpy(&current, block, sizeof current);
        parameterThread = std::this_thread::get_id();
    }

private:
    u32 current = 0;
};

TEST(ParameterEffect, BlockSetBetweenQuantaReachesTheVeryNextProcess) {
    ManualGraph g;
    g.engine->createMasteringVoice(2);
    Voice* submix = g.engine->createSubmixVoice(2, 0);
    BlockRecorder recorder;
    Effect* chain[] = {&recorder};
    submix->setEffectChain(chain);

    // A renderer thread renders one quantum each time the setter asks, so every block is set while
    // no process runs.
    std::mutex mutex;
    // One condition variable serves both directions, so each side waits on its own predicate and
    // wakes the other with notify_all.
    std::condition_variable wake;
    u32 asked = 0, rendered = 0;
    bool done = false;
    std::thread::id rendererId;
    std::thread renderer([&] {
        rendererId = std::this_thread::get_id();
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return done || asked > rendered; });
            // A request still open when `done` is set is rendered first; the thread leaves only
            // when nothing is outstanding.
            if (asked == rendered)
                return;
            // Rendering happens without the lock. `asked` cannot grow meanwhile, because the
            // setter waits until `rendered` has caught up.
            lock.unlock();
            EXPECT_EQ(g.engine->renderQuanta(1), Status::Ok);
            lock.lock();
            ++rendered;
            wake.notify_all();
        }
    });
    std::thread setter([&] {
        for (u32 value = 1; value <= 4; ++value) {
            // The block must be set before the quantum is asked for; the other way round, process
            // could run before the block was there and record the old value.
            ASSERT_TRUE(recorder.setParameters(&value, sizeof value));
            std::unique_lock<std::mutex> lock(mutex);
            ++asked;
            wake.notify_all();
            wake.wait(lock, [&] { return rendered == asked; });
            std::lock_guard<std::mutex> seen(recorder.mutex);
            // One quantum runs process once, so after request number `value` there are exactly
            // that many entries.
            ASSERT_EQ(recorder.seenAtProcess.size(), value);
            EXPECT_EQ(recorder.seenAtProcess.back(), value);
        }
    });
    setter.join();
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set under the lock, so the renderer cannot check its predicate, miss the change and then
        // sleep through the notification.
        done = true;
        wake.notify_all();
    }
    renderer.join();
    // The block was set on the setter thread but delivered on the rendering one. Both ids can be
    // read without a lock, as the threads have been joined.
    EXPECT_EQ(recorder.parameterThread, rendererId);
}

TEST(ParameterEffect, BlocksSetOnAnotherThreadReachTheMixerThread) {
    auto engine = createEngine(createNullAudioOutput());
    engine->createMasteringVoice(2);
    Voice* submix = engine->createSubmixVoice(2, 0);
    BlockRecorder recorder;
    Effect* chain[] = {&recorder};
    submix->setEffectChain(chain);

    std::thread setter([&] {
        for (u32 value = 1; value <= 4; ++value) {
            ASSERT_TRUE(recorder.setParameters(&value, sizeof value));
            // The process under way may have begun before the block was set; the one after it
            // began later and must see the block.
            size_t index = recorder.processes() + 1;
            // If processes() returned 5, entries 0 to 4 exist and number 5 may be under way, so
            // entry 6 is the one to check and 7 entries must exist first. No newer block can
            // interfere, since the next one is set only after this check.
            ASSERT_TRUE(recorder.waitForProcesses(index + 1));
            std::lock_guard<std::mutex> lock(recorder.mutex);
            EXPECT_EQ(recorder.seenAtProcess[index], value) << "process " << index;
        }
    });
    setter.join();
    u32 last = 0;
    EXPECT_TRUE(recorder.getParameters(&last, sizeof last));
    EXPECT_EQ(last, 4u);
    // The recorder is declared after the engine and would be destroyed before it. Ending the
    // engine here stops the mixer from using the recorder, and lets the thread ids be read without
    // its mutex.
    engine.reset();
    EXPECT_NE(recorder.parameterThread, std::this_thread::get_id());
    EXPECT_EQ(recorder.parameterThread, recorder.processThread) << "blocks arrive on the mixer thread";
}

TEST(ParameterEffect, RefusesBlocksOfAnotherSize) {
    // The recorder is in no effect chain and nothing processes it, so the accepted block must be
    // readable straight after it is set.
    BlockRecorder recorder;
    u64 wide = 7;
    u32 value = 3;
    EXPECT_FALSE(recorder.setParameters(&wide, sizeof wide));
    EXPECT_FALSE(recorder.setParameters(nullptr, sizeof value));
    EXPECT_TRUE(recorder.setParameters(&value, sizeof value));
    u32 back = 0;
    EXPECT_FALSE(recorder.getParameters(&wide, sizeof wide));
    EXPECT_TRUE(recorder.getParameters(&back, sizeof back));
    EXPECT_EQ(back, 3u);
}

} // namespace
