/*
 * Checks named events, mutexes and memory blocks as their users meet them: opened twice in one
 * process, opened from a forked child, and left behind by a holder that closed or died. Each test
 * starts with its own runtime folder fixture, so the object names need to differ only within a
 * test. Children report through their exit code, where 0 means success, and the parent makes the
 * assertions.
 */
#include "port/ipc/named_event.h"
#include "port/ipc/named_mutex.h"
#include "port/ipc/runtime_folder.h"
#include "port/ipc/shared_memory.h"

#include "port/ipc/tests/runtime_folder_fixture.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>

namespace {

// Runs `body` in a child process and gives its exit status (-1 when it did not exit normally).
template <typename Body> int inChild(Body body) {
    // The child leaves through _exit, so it runs neither static clean-up nor the destructors of
    // objects copied from the parent, such as the test's folder fixture.
    pid_t pid = fork();
    if (pid == 0) {
        int code = body();
        _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Two objects opened under one name must act as one event, while a different name stays apart. A
// wait of 0 only looks at the state.
TEST(NamedEvent, OpenersOfOneNameShareItsState) {
    ScopedRuntimeFolder folder;
    auto first = port::NamedEvent::createOrOpen("busy", true, false);
    // The second opener's kind and state are ignored: the event exists already.
    auto second = port::NamedEvent::createOrOpen("busy", false, true);
    auto other = port::NamedEvent::createOrOpen("other", true, false);
    ASSERT_TRUE(first && second && other);

    EXPECT_FALSE(second->wait(0));
    first->set();
    EXPECT_TRUE(second->wait(0));
    EXPECT_TRUE(second->wait(0)); // manual reset: stays set
    EXPECT_FALSE(other->wait(0));
    second->reset();
    EXPECT_FALSE(first->wait(0));
}

// The event starts set; the first wait succeeds and also clears it, so the next two find nothing.
TEST(NamedEvent, AutoResetReleasesOneWaiter) {
    ScopedRuntimeFolder folder;
    auto event = port::NamedEvent::createOrOpen("auto", false, true);
    ASSERT_TRUE(event);
    EXPECT_TRUE(event->wait(0));
    EXPECT_FALSE(event->wait(0));
    EXPECT_FALSE(event->wait(20)); // times out
}

TEST(NamedEvent, AnotherProcessWakesAWaiter) {
    ScopedRuntimeFolder folder;
    auto event = port::NamedEvent::createOrOpen("wake", true, false);
    ASSERT_TRUE(event);
    std::atomic<bool> woke{false};
    // The waiter starts before the fork, and its 10 s limit keeps a lost wake-up from hanging the
    // test.
    std::thread waiter([&] { woke = event->wait(10000); });
    int code = inChild([] {
        auto child = port::NamedEvent::createOrOpen("wake", true, false);
        if (!child)
            return 1;
        // The pause gives the parent's thread time to be really waiting. A late waiter passes too,
        // since a manual-reset event stays set.
        usleep(20000);
        child->set();
        return 0;
    });
    waiter.join();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(woke);
}

// State must last only as long as somebody holds the object. The first pair is let go by
// destructors, the second event by the death of its process.
TEST(NamedObjects, AnObjectNobodyHoldsAnyMoreStartsAfresh) {
    ScopedRuntimeFolder folder;
    {
        auto event = port::NamedEvent::createOrOpen("left", true, false);
        auto block = port::SharedMemory::createOrOpen("left", 8);
        ASSERT_TRUE(event && block);
        event->set();
        block->data()[3] = 9;
    }
    // A process that dies without closing lets go of them too.
    int code = inChild([] {
        auto event = port::NamedEvent::createOrOpen("died", true, false);
        if (!event)
            return 1;
        event->set();
        // Leaving from inside the body skips the destructor of `event`, so only the system's own
        // clean-up at exit lets go of it.
        _exit(0);
    });
    ASSERT_EQ(code, 0);

    auto event = port::NamedEvent::createOrOpen("left", true, false);
    auto block = port::SharedMemory::createOrOpen("left", 8);
    auto died = port::NamedEvent::createOrOpen("died", true, false);
    ASSERT_TRUE(event && block && died);
    // The set flag and the byte 9 from the earlier holders must both be gone.
    EXPECT_FALSE(event->wait(0));
    EXPECT_EQ(block->data()[3], 0);
    EXPECT_FALSE(died->wait(0));
}

TEST(NamedEvent, AFileLeftDamagedIsMadeAnew) {
    ScopedRuntimeFolder folder;
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before the event is opened.
    std::ofstream(port::runtimeObjectPath("event", "damaged"), std::ios::binary) << std::string(200, '\xAB');
    auto event = port::NamedEvent::createOrOpen("damaged", true, false);
    ASSERT_TRUE(event);
    EXPECT_FALSE(event->wait(0));
    event->set();
    EXPECT_TRUE(event->wait(0));
}

TEST(NamedMutex, OpenersExcludeEachOther) {
    ScopedRuntimeFolder folder;
    auto a = port::NamedMutex::createOrOpen("block");
    auto b = port::NamedMutex::createOrOpen("block");
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a->lock());
    bool taken = true;
    // The attempt runs on another thread because the owning thread would be locking again what it
    // already holds. The join makes `taken` readable here without an atomic.
    std::thread([&] { taken = b->lock(30); }).join();
    EXPECT_FALSE(taken);
    a->unlock();
    // After the release the same attempt must succeed; the thread that took the mutex also unlocks
    // it.
    std::thread([&] {
        taken = b->lock(1000);
        if (taken)
            b->unlock();
    }).join();
    EXPECT_TRUE(taken);
}

TEST(NamedMutex, AnOwnerThatDiesHoldingItLeavesItToTheNext) {
    ScopedRuntimeFolder folder;
    int code = inChild([] {
        auto mutex = port::NamedMutex::createOrOpen("orphan");
        if (!mutex || !mutex->lock())
            return 1;
        _exit(0); // dies holding it
    });
    ASSERT_EQ(code, 0);
    auto mutex = port::NamedMutex::createOrOpen("orphan");
    ASSERT_TRUE(mutex);
    // The first lock takes over from the dead owner. The second, after an unlock, shows that the
    // mutex was repaired for lasting use.
    EXPECT_TRUE(mutex->lock(1000));
    mutex->unlock();
    EXPECT_TRUE(mutex->lock(1000));
    mutex->unlock();
}

TEST(SharedMemory, StartsClearedAndIsSharedByName) {
    ScopedRuntimeFolder folder;
    auto a = port::SharedMemory::createOrOpen("block", 128);
    ASSERT_TRUE(a);
    ASSERT_EQ(a->size(), 128u);
    for (size_t i = 0; i < 128; ++i)
        ASSERT_EQ(a->data()[i], 0) << i;
    a->data()[4] = 0x2A;
    a->data()[127] = 0x55;

    // `a` stays open throughout, so the child joins the living block. It checks the parent's bytes
    // and writes one of its own, which proves both directions.
    int code = inChild([] {
        auto b = port::SharedMemory::createOrOpen("block", 128);
        if (!b || b->data()[4] != 0x2A || b->data()[127] != 0x55)
            return 1;
        b->data()[0] = 1;
        return 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(a->data()[0], 1);
}

TEST(SharedMemory, ALargerOpenGrowsTheBlockAndKeepsItsBytes) {
    ScopedRuntimeFolder folder;
    auto small = port::SharedMemory::createOrOpen("grow", 16);
    ASSERT_TRUE(small);
    std::memset(small->data(), 7, 16);
    // `small` is still held, so the block must grow rather than start again: byte 15 keeps its 7,
    // and byte 16, the first new one, is 0.
    auto large = port::SharedMemory::createOrOpen("grow", 4096);
    ASSERT_TRUE(large);
    EXPECT_EQ(large->data()[15], 7);
    EXPECT_EQ(large->data()[16], 0);
    EXPECT_EQ(large->data()[4095], 0);
}

TEST(NamedObjects, NoRuntimeFolderGivesNoObject) {
    ScopedRuntimeFolder folder;
    std::string file = folder.path() + "/plain";
    std::ofstream(file) << "x";
    // The setting now names a plain file: mkdir reports that it exists, the folder check refuses
    // it, and runtimeFolder() gives an empty path.
    ScopedEnv setting("PLATFORM_RUNTIME_DIR", file);
    EXPECT_EQ(port::NamedEvent::createOrOpen("e", true, false), nullptr);
    EXPECT_EQ(port::NamedMutex::createOrOpen("m"), nullptr);
    EXPECT_EQ(port::SharedMemory::createOrOpen("s", 128), nullptr);
}

} // namespace
