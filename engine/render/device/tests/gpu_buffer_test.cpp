/*
 * Checks that vertex and index buffers turn their usage type into the right device pool, usage
 * flags and lock flags, and that they come through a device loss. The buffers run on the fixture's
 * software device, whose instrumentation logs the calls made to it and can make a chosen call
 * fail. Expectations are read from the device object behind a buffer or from the last argument of
 * a logged lock. A test that counts locks therefore clears the log at the right moment and takes
 * its records before it locks again. The death tests drive the paths where a failed call ends the
 * process.
 */
#include "engine/render/device/gpu_buffer.h"

#include "engine/core/reflection/property_list.h"
#include "engine/render/tests/gpu_object_fixture.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <regex>

namespace {

using port::gpu::Pool;

// The device's flag values, written out here.
constexpr u32 kTestWriteOnly = 0x8;
constexpr u32 kTestDynamic = 0x200;
constexpr u32 kTestDiscard = 0x2000;
constexpr u32 kTestNoOverwrite = 0x1000;
constexpr u32 kTestNoSysLock = 0x800;

using GpuBufferTest = GpuObjectTest;

// Only type 1 goes to the default pool with the dynamic flag. Type 3 lives in system memory
// without flags, and the other types here are managed and write-only. Both kinds of buffer follow
// the same rule, so one row serves the two constructors.
TEST_F(GpuBufferTest, UsageTypesPickPoolAndFlagsAndIndicesAreSixteenBit) {
    struct Case {
        u32 usageType;
        Pool pool;
        u32 usage;
    };
    const Case cases[] = {
        {0, Pool::Managed, kTestWriteOnly}, {1, Pool::Default, kTestDynamic},
        {2, Pool::Managed, kTestWriteOnly}, {3, Pool::SystemMem, 0},
        {4, Pool::Managed, kTestWriteOnly}, {5, Pool::Managed, kTestWriteOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.usageType);
        const nDraw::VertexBuffer vertices(96, c.usageType, nullptr);
        ASSERT_NE(vertices.mpVertexBuffer, nullptr);
        EXPECT_EQ(vertices.mSize, 96u);
        EXPECT_EQ(vertices.mpVertexBuffer->size(), 96u);
        EXPECT_EQ(vertices.mpVertexBuffer->pool(), c.pool);
        EXPECT_EQ(vertices.mpVertexBuffer->usage(), c.usage);
        // The expected value comes from isDeviceLossType itself, so this only ties the field to
        // that function. Which types count is pinned by the device resource list test, where type
        // 5 joins the list although its pool here is Managed.
        EXPECT_EQ(vertices.mRestorePending, nDraw::Buffer::isDeviceLossType(c.usageType) ? 1 : 0);

        const nDraw::IndexBuffer indices(64, c.usageType, nullptr);
        ASSERT_NE(indices.mpIndexBuffer, nullptr);
        EXPECT_EQ(indices.mpIndexBuffer->size(), 64u);
        EXPECT_EQ(indices.mpIndexBuffer->pool(), c.pool);
        EXPECT_EQ(indices.mpIndexBuffer->usage(), c.usage);
        // Sizes are in bytes, so 64 bytes of 16-bit indices have room for 32 of them.
        EXPECT_EQ(indices.mpIndexBuffer->format(), port::gpu::Format::Index16);
    }
}

// Locks a buffer of either kind through its owner and gives back the device's lock calls.
struct BufferKind {
    // The name under which the device logs the lock; calls() picks the records by it.
    const char* lockCall;
    std::unique_ptr<nDraw::Buffer> (*make)(u32 size, u32 usageType, const void* data);
    // lock() and unlock() are reached through a downcast, so a buffer may only be passed to the
    // entry whose make() built it.
    u8* (*lock)(nDraw::Buffer&, u32 mode);
    void (*unlock)(nDraw::Buffer&);
};

const BufferKind kBufferKinds[] = {
    {"VertexBuffer::Lock",
     [](u32 size, u32 type, const void* data) -> std::unique_ptr<nDraw::Buffer> {
         return std::make_unique<nDraw::VertexBuffer>(size, type, data);
     },
     [](nDraw::Buffer& b, u32 mode) { return static_cast<nDraw::VertexBuffer&>(b).lock(mode); },
     [](nDraw::Buffer& b) { static_cast<nDraw::VertexBuffer&>(b).unlock(); }},
    {"IndexBuffer::Lock",
     [](u32 size, u32 type, const void* data) -> std::unique_ptr<nDraw::Buffer> {
         return std::make_unique<nDraw::IndexBuffer>(size, type, data);
     },
     [](nDraw::Buffer& b, u32 mode) { return static_cast<nDraw::IndexBuffer&>(b).lock(mode); },
     [](nDraw::Buffer& b) { static_cast<nDraw::IndexBuffer&>(b).unlock(); }},
};

// Only type 1 turns the mode into a flag: mode 3 gives 0x2000 | 0x800 = 0x2800 and mode 4 gives
// 0x1000 | 0x800 = 0x1800. With the other types, modes 3 and 4 leave just 0x800, the same as modes
// 0 and 1.
TEST_F(GpuBufferTest, LockModesGiveTheFlagsOfTheUsageType) {
    struct Case {
        u32 usageType;
        u32 mode;
        u32 flags;
    };
    const Case cases[] = {
        {1, 3, kTestDiscard | kTestNoSysLock},
        {1, 4, kTestNoOverwrite | kTestNoSysLock},
        {1, 1, kTestNoSysLock},
        {1, 0, kTestNoSysLock},
        {0, 3, kTestNoSysLock},
        {0, 4, kTestNoSysLock},
        {2, 3, kTestNoSysLock},
        {3, 4, kTestNoSysLock},
        {4, 1, kTestNoSysLock},
    };
    for (const BufferKind& kind : kBufferKinds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << kind.lockCall << " type " << c.usageType << " mode " << c.mode);
            const std::unique_ptr<nDraw::Buffer> buffer = kind.make(16, c.usageType, nullptr);
            // Cleared after the buffer is made, so that the count below covers this one lock and
            // nothing from the creation.
            mInstrumentation.clearLog();
            u8* bytes = kind.lock(*buffer, c.mode);
            ASSERT_NE(bytes, nullptr);
            // Byte 15 is the last of the 16, which shows that the lock reaches the end of the
            // buffer.
            bytes[15] = 0xA5;
            kind.unlock(*buffer);
            // Taken before the read-back lock further down, which would otherwise be counted as a
            // second one.
            const auto locks = calls(kind.lockCall);
            ASSERT_EQ(locks.size(), 1u);
            EXPECT_EQ(lastArgument(locks[0]), c.flags);
            // What was written stays (the software device keeps contents even when discarding).
            EXPECT_EQ(kind.lock(*buffer, 1)[15], 0xA5);
            kind.unlock(*buffer);
        }
    }
}

// The lock made by the constructor differs from a caller's lock: it carries no 0x800, just 0 or,
// for type 1, the discard flag.
TEST_F(GpuBufferTest, InitialDataIsWrittenThroughALockWithoutFlagsOrWithDiscardWhenDynamic) {
    const u8 data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        u32 usageType;
        u32 flags;
    };
    const Case cases[] = {{0, 0}, {3, 0}, {4, 0}, {1, kTestDiscard}};
    for (const BufferKind& kind : kBufferKinds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << kind.lockCall << " type " << c.usageType);
            // Here the log is cleared before the buffer is made, because the lock of interest
            // happens inside the constructor.
            mInstrumentation.clearLog();
            const std::unique_ptr<nDraw::Buffer> buffer = kind.make(sizeof data, c.usageType, data);
            const auto locks = calls(kind.lockCall);
            ASSERT_EQ(locks.size(), 1u);
            EXPECT_EQ(lastArgument(locks[0]), c.flags);
            const u8* bytes = kind.lock(*buffer, 1);
            ASSERT_NE(bytes, nullptr);
            EXPECT_EQ(std::memcmp(bytes, data, sizeof data), 0);
            kind.unlock(*buffer);
        }
    }
}

TEST_F(GpuBufferTest, OnlyDeviceLossTypesJoinTheDeviceResourceListAndLeaveItInOrder) {
    // The fixture may have entries of its own, so the counts and positions below are relative to
    // this number.
    const u32 before = mRender->deviceResourceCount();
    auto first = std::make_unique<nDraw::VertexBuffer>(32, 1, nullptr);
    auto middle = std::make_unique<nDraw::IndexBuffer>(32, 1, nullptr);
    auto last = std::make_unique<nDraw::VertexBuffer>(32, 5, nullptr);
    auto managed = std::make_unique<nDraw::VertexBuffer>(32, 0, nullptr);
    auto system = std::make_unique<nDraw::IndexBuffer>(32, 3, nullptr);
    // The two buffers of type 1 and the one of type 5 are listed; types 0 and 3 are not.
    EXPECT_EQ(mRender->deviceResourceCount(), before + 3);

    managed.reset();
    system.reset();
    EXPECT_EQ(mRender->deviceResourceCount(), before + 3);
    middle.reset();
    EXPECT_EQ(mRender->deviceResourceCount(), before + 2);
    // The others keep their places: the last is now right after the first.
    EXPECT_EQ(mRender->removeDeviceResource(last.get()), before + 1);
    EXPECT_EQ(mRender->removeDeviceResource(first.get()), before);
    EXPECT_EQ(mRender->deviceResourceCount(), before);
}

TEST_F(GpuBufferTest, ReleaseAndRestoreRecreateAnEmptyBufferOfTheSameSize) {
    nDraw::VertexBuffer dynamic(48, 1, nullptr);
    nDraw::IndexBuffer indices(24, 2, nullptr);
    // Called directly, release drops the device object whatever pool it is in: type 1 is in the
    // default pool, type 2 is managed.
    dynamic.releaseDeviceObject();
    indices.releaseDeviceObject();
    EXPECT_EQ(dynamic.mpVertexBuffer, nullptr);
    EXPECT_EQ(indices.mpIndexBuffer, nullptr);
    EXPECT_EQ(dynamic.lock(3), nullptr); // nothing to lock while released
    dynamic.restoreDeviceObject();
    indices.restoreDeviceObject();
    ASSERT_NE(dynamic.mpVertexBuffer, nullptr);
    EXPECT_EQ(dynamic.mpVertexBuffer->size(), 48u);
    EXPECT_EQ(dynamic.mpVertexBuffer->pool(), Pool::Default);
    ASSERT_NE(indices.mpIndexBuffer, nullptr);
    EXPECT_EQ(indices.mpIndexBuffer->size(), 24u);

    // Restoring a buffer that still has its device object keeps that object.
    const u8 data[4] = {9, 8, 7, 6};
    nDraw::VertexBuffer kept(4, 0, data);
    port::gpu::VertexBuffer* before = kept.mpVertexBuffer;
    kept.restoreDeviceObject();
    // A new object could land on the same address, so the contents are checked as well: byte 3
    // still holds 6.
    EXPECT_EQ(kept.mpVertexBuffer, before);
    EXPECT_EQ(kept.lock(1)[3], 6);
    kept.unlock();
}

TEST_F(GpuBufferTest, TheFactoriesMakeEmptyObjectsWithoutAnError) {
    // Has to exist before the first factory call, so that the check at the end covers the
    // factories as well as the empty buffer.
    const LogCapture log;
    for (DvDTI* dti :
         {static_cast<DvDTI*>(&nDraw::VertexBuffer::sDTI), static_cast<DvDTI*>(&nDraw::IndexBuffer::sDTI),
          static_cast<DvDTI*>(&nDraw::Buffer::sDTI)}) {
        SCOPED_TRACE(dti->name());
        DvObject* object = dti->newInstance();
        ASSERT_NE(object, nullptr);
        // The downcast holds because the three descriptors belong to Buffer and two classes
        // derived from it.
        auto* buffer = static_cast<nDraw::Buffer*>(object);
        EXPECT_EQ(buffer->UsageType, 0u);
        EXPECT_EQ(buffer->mSize, 0u);
        EXPECT_EQ(buffer->mKindWord, 0u);
        EXPECT_EQ(buffer->mRestorePending, 0u);
        delete object;
    }
    nDraw::VertexBuffer empty;
    EXPECT_EQ(empty.mpVertexBuffer, nullptr);
    EXPECT_EQ(empty.lock(3), nullptr);
    // An unlock after a lock that gave null has to do nothing, and to log nothing either.
    empty.unlock();
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(GpuBufferTest, UsageTypeIsAReadOnlyUnsavedProperty) {
    nDraw::IndexBuffer buffer(8, 4, nullptr);
    DvPropertyList list;
    buffer.registerProperties(&list);
    const DvProperty* usage = list.findByName("UsageType");
    ASSERT_NE(usage, nullptr);
    EXPECT_TRUE(usage->isAccessor());
    EXPECT_TRUE(usage->hasAttribute(PropertyAttribute::Transient));
    // The value is the usage type given to the constructor, read through the accessor.
    EXPECT_EQ(usage->getU32(), 4u);
    EXPECT_NE(list.findByName("RefCount"), nullptr);
}

// The fatal path of the result check carries the call's text.
std::string literalPattern(const std::string& text) {
    // Puts a backslash before each character that means something in a pattern, so "getDevice()"
    // becomes "getDevice\(\)". Unescaped, the brackets would form an empty group and the call text
    // would not match itself.
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

using GpuBufferDeathTest = GpuObjectTest;

TEST_F(GpuBufferDeathTest, FailedCreationsEndTheProgramWithTheCallText) {
    // EXPECT_EXIT runs its statement in a child process, so the fault is used up there and stays
    // armed in the parent. Without clearFaults() the creation fault set here would also fire in
    // the last case, before that one reaches its lock.
    mInstrumentation.injectFault("CreateVertexBuffer", port::gpu::kOutOfMemory, 1);
    // Running out of memory has a fixed message, while the two other codes print their name
    // followed by the text of the call.
    EXPECT_EXIT(nDraw::VertexBuffer(16, 0, nullptr), testing::ExitedWithCode(1), "ERR08 : Memory overrun\\.");
    mInstrumentation.clearFaults();
    mInstrumentation.injectFault("CreateIndexBuffer", port::gpu::kFail, 1);
    EXPECT_EXIT(
        nDraw::IndexBuffer(16, 0, nullptr), testing::ExitedWithCode(1),
        literalPattern("E_FAIL : IRender->getDevice()->CreateIndexBuffer(size,uflag,D3DFMT_INDEX16,pool,"
                       "&mpIndexBuffer,NULL)"));
    mInstrumentation.clearFaults();
    mInstrumentation.injectFault("VertexBuffer::Lock", port::gpu::kDriverInternalError, 1);
    const u8 data[2] = {};
    // Creation succeeds this time. Data is passed so that the constructor locks the buffer and
    // meets the fault there.
    EXPECT_EXIT(nDraw::VertexBuffer(2, 0, data), testing::ExitedWithCode(1),
                literalPattern(
                    "D3DERR_DRIVERINTERNALERROR : mpVertexBuffer->Lock(0,0,&pbuf,uflag==D3DUSAGE_DYNAMIC ? "
                    "D3DLOCK_DISCARD : 0)"));
}

} // namespace
