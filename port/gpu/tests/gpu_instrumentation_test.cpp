/*
 * Tests the call log, the delay hook and the fault injection that an Instrumentation object adds
 * to an adapter and the device made from it. The fixture passes one Instrumentation to the
 * adapter, and the tests then steer or read it while making ordinary device calls. Faults and log
 * entries are matched by call name, such as "Present" or "VertexBuffer::Lock". Presented pictures
 * land in a memory sink, so a test can count which presents really went through.
 */
#include "port/gpu/gpu_device.h"
#include "port/gpu/tests/gpu_test_support.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

namespace port::gpu {
namespace {

using testing::Held;
using testing::MemorySink;
using testing::windowedParameters;

// A traced adapter and device, windowed 32x16, presenting into memory.
class InstrumentationTest : public ::testing::Test {
protected:
    void SetUp() override {
        *mAdapter.out() = createAdapter(AdapterConfig{}, &mInstrumentation);
        ASSERT_TRUE(mAdapter);
        PresentParameters p = windowedParameters(32, 16);
        ASSERT_EQ(mAdapter->createDevice(0, 1, 3, 0x46, &p, mDevice.out()), kOk);
        mDevice->setPresentSink(&mSink);
        // Creating the device goes through the traced adapter, so the log is emptied here to let
        // each test start with its own calls.
        mInstrumentation.clearLog();
    }

    // Declared before the adapter and device because members are destroyed in reverse order, so it
    // outlives both objects that report to it.
    Instrumentation mInstrumentation;
    Held<Adapter> mAdapter;
    Held<Device> mDevice;
    MemorySink mSink;
};

TEST_F(InstrumentationTest, LogGroupsCallsWithTheirArgumentsPerFrame) {
    Held<VertexBuffer> buffer;
    ASSERT_EQ(mDevice->createVertexBuffer(2097152, Usage::kDynamic, 0, Pool::Default, buffer.out()), kOk);
    ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF336699, 1.0f, 0), kOk);
    ASSERT_EQ(mDevice->present(nullptr, nullptr, 0), kOk);
    const Rect area{1, 2, 3, 4};
    ASSERT_EQ(mDevice->clear(1, &area, ClearFlag::kTarget, 0, 0.5f, 0), kOk);
    void* data = nullptr;
    ASSERT_EQ(buffer->lock(0, 0, &data, Lock::kDiscard | Lock::kNoSysLock), kOk);

    auto frames = mInstrumentation.frames();
    ASSERT_EQ(frames.size(), 2u) << "a present closes its frame; the open one shows once it has calls";
    // Floats are logged as whole millionths, so a depth of 0.5f reads 500000e-6. Flags and colours
    // are in hex, sizes in decimal, and a non-null data pointer reads "object" because its address
    // would vary between runs. CreateVertexBuffer shows four arguments, as its out pointer is left
    // out.
    const std::vector<std::vector<std::pair<std::string, std::string>>> expected{
        {{"CreateVertexBuffer", "2097152, 0x200, 0, Default"},
         {"Clear", "0, null, 0x1, 0xff336699, 1000000e-6, 0"},
         {"Present", "null, null, 0"}},
        {{"Clear", "1, (1, 2, 3, 4), 0x1, 0x0, 500000e-6, 0"},
         {"VertexBuffer::Lock", "0, 0, object, 0x2800"}},
    };
    for (size_t f = 0; f < expected.size(); ++f) {
        ASSERT_EQ(frames[f].size(), expected[f].size()) << "frame " << f;
        for (size_t i = 0; i < expected[f].size(); ++i) {
            EXPECT_EQ(frames[f][i].call, expected[f][i].first);
            EXPECT_EQ(frames[f][i].arguments, expected[f][i].second);
        }
    }
    mInstrumentation.clearLog();
    EXPECT_TRUE(mInstrumentation.frames().empty());
}

TEST_F(InstrumentationTest, DelayHookRunsBeforeEachCallWithoutTheDeviceLocked) {
    std::vector<std::string> seen;
    bool deviceFree = false;
    // The hook also runs for the calls made inside it, on whichever thread makes them. Only
    // "Present" takes the branch, so the nested BeginScene and EndScene are recorded without
    // starting another thread.
    mInstrumentation.setDelayHook([&](const char* call) {
        seen.push_back(call);
        if (std::string(call) == "Present") {
            // Another thread must get through a device call while Present waits in its hook.
            auto other = std::async(std::launch::async, [&] { return mDevice->beginScene(); });
            // The wait is bounded, and get() is reached only once the result is ready, so a
            // blocked beginScene gives false here.
            deviceFree =
                other.wait_for(std::chrono::seconds(30)) == std::future_status::ready && other.get() == kOk;
            // Ends the scene the other thread began before the waiting Present goes on.
            mDevice->endScene();
        }
    });
    ASSERT_EQ(mDevice->present(nullptr, nullptr, 0), kOk);
    // An empty hook switches the callback off, which is why the next call is missing from the
    // expected list.
    mInstrumentation.setDelayHook({});
    mDevice->testCooperativeLevel();
    EXPECT_TRUE(deviceFree);
    EXPECT_EQ(seen, (std::vector<std::string>{"Present", "BeginScene", "EndScene"}));
    EXPECT_EQ(mSink.pictures().size(), 1u);
}

TEST_F(InstrumentationTest, LostPresentLosesTheDeviceUntilAReset) {
    // The fault covers one present only. The second failure below therefore comes from the lost
    // state that the first one left in the device, and reset() is what ends it.
    mInstrumentation.injectFault("Present", kDeviceLost, 1);
    EXPECT_EQ(mDevice->present(nullptr, nullptr, 0), kDeviceLost);
    EXPECT_EQ(mDevice->testCooperativeLevel(), kDeviceNotReset);
    EXPECT_EQ(mDevice->present(nullptr, nullptr, 0), kDeviceLost)
        << "still lost, though the fault is used up";
    PresentParameters p = windowedParameters(32, 16);
    ASSERT_EQ(mDevice->reset(&p), kOk);
    EXPECT_EQ(mDevice->testCooperativeLevel(), kOk);
    EXPECT_EQ(mDevice->present(nullptr, nullptr, 0), kOk);
    EXPECT_EQ(mSink.pictures().size(), 1u) << "only the present after the reset shows";
}

TEST_F(InstrumentationTest, FaultsLastTheirCountOrUntilCleared) {
    struct Case {
        const char* call;
        Result result;
        // A positive count fails that many calls, -1 fails them until clearFaults(), and 0 fails
        // none. Over five calls, a count of 3 gives 3 failures and -1 gives 5.
        s32 count;
        u32 failures; // of five calls
    } cases[] = {
        {"TestCooperativeLevel", kDeviceLost, 1, 1},     {"TestCooperativeLevel", kDeviceLost, 3, 3},
        {"TestCooperativeLevel", kDeviceLost, -1, 5},    {"TestCooperativeLevel", kDeviceNotReset, 0, 0},
        {"CreateVertexBuffer", kOutOfVideoMemory, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.call << " count " << c.count);
        mInstrumentation.injectFault(c.call, c.result, c.count);
        u32 failures = 0;
        for (int i = 0; i < 5; ++i) {
            Result result;
            if (std::string(c.call) == "TestCooperativeLevel") {
                result = mDevice->testCooperativeLevel();
            } else {
                // Starts as a non-null dummy so that a failed creation has to write null itself.
                // With a null start, an untouched out pointer would pass unnoticed.
                VertexBuffer* buffer = reinterpret_cast<VertexBuffer*>(0x1);
                result = mDevice->createVertexBuffer(64, 0, 0, Pool::Managed, &buffer);
                EXPECT_EQ(buffer == nullptr, result != kOk);
                if (buffer)
                    buffer->release();
            }
            if (result != kOk) {
                EXPECT_EQ(result, c.result);
                ++failures;
            }
        }
        EXPECT_EQ(failures, c.failures);
        // Needed between cases, since the fault with count -1 would otherwise carry over into the
        // next one. The check after it also shows that kDeviceLost injected into this query,
        // unlike into Present, doesn't leave the device lost.
        mInstrumentation.clearFaults();
        EXPECT_EQ(mDevice->testCooperativeLevel(), kOk);
    }
}

TEST_F(InstrumentationTest, FailedCreationsHandOutNothing) {
    // Faults for different calls can be pending together; each waits for its own call and is used
    // up there.
    mInstrumentation.injectFault("CreateDevice", kNotAvailable, 1);
    mInstrumentation.injectFault("CreateAdditionalSwapChain", kOutOfVideoMemory, 1);
    mInstrumentation.injectFault("CreateQuery", kOutOfMemory, 1);
    mInstrumentation.injectFault("Reset", kDriverInternalError, 1);
    mInstrumentation.injectFault("Clear", kInvalidCall, 1);

    // A size other than the fixture's 32x16, so the width check further down can tell whether the
    // failed reset changed anything.
    PresentParameters p = windowedParameters(8, 8);
    Device* device = reinterpret_cast<Device*>(0x1);
    EXPECT_EQ(mAdapter->createDevice(0, 1, 3, 0x46, &p, &device), kNotAvailable);
    EXPECT_EQ(device, nullptr);
    SwapChain* chain = reinterpret_cast<SwapChain*>(0x1);
    EXPECT_EQ(mDevice->createAdditionalSwapChain(&p, &chain), kOutOfVideoMemory);
    EXPECT_EQ(chain, nullptr);
    Query* query = reinterpret_cast<Query*>(0x1);
    EXPECT_EQ(mDevice->createQuery(QueryType::Event, &query), kOutOfMemory);
    EXPECT_EQ(query, nullptr);
    EXPECT_EQ(mDevice->reset(&p), kDriverInternalError);
    // A faulted call does nothing: the back buffer keeps its size and stays uncleared.
    EXPECT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFFFFFFFF, 1.0f, 0), kInvalidCall);
    Held<Surface> back;
    ASSERT_EQ(mDevice->getBackBuffer(0, 0, back.out()), kOk);
    EXPECT_EQ(back->width(), 32u);
    // The refused clear asked for 0xFFFFFFFF, so a zero pixel proves it never ran.
    EXPECT_EQ(back->pixel(0, 0), 0u);

    Instrumentation failing;
    // Adapter creation is itself a faultable call, named "Create". It needs a separate
    // Instrumentation with the fault set beforehand, because the fixture's adapter already exists.
    failing.injectFault("Create", kFail, 1);
    EXPECT_EQ(createAdapter(AdapterConfig{}, &failing), nullptr);
    Held<Adapter> second(createAdapter(AdapterConfig{}, &failing));
    EXPECT_TRUE(second) << "the fault was for one creation";
}

} // namespace
} // namespace port::gpu
