/*
 * Tests the string handle's sharing, text operations and allocator use, along with the
 * case-insensitive search. Most handle tests run on a fixture whose counting allocator records
 * each request and tracks live blocks, so a leak or a double free fails the test. The fatal paths
 * run as death tests in child processes with an allocator that refuses everything. The final test
 * moves the string allocator from the static default to a heap and back, following a block made
 * before the switch. The string allocator is global state, so a test that changes it must restore
 * it or confine the change to its own process.
 */
#include "engine/core/text/dv_string.h"

#include "engine/core/memory/allocator.h"
#include "engine/core/memory/scalable_allocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Counts the blocks it hands out, so a test sees every block come back exactly once.
class CountingAllocator : public DvAllocator {
public:
    // The extra parameters are dropped, so all three entry points share the same bookkeeping.
    void* allocateEx(u32 size, u32 alignment, u32, u32) override { return allocate(size, alignment); }
    void* allocateObject(u32 size, u32 alignment, u32) override { return allocate(size, alignment); }
    void* allocate(u32 size, u32 alignment) override {
        // aligned_alloc is given a multiple of the alignment: a request for 17 bytes at 16 becomes
        // 32. mSizes still records 17, which the size checks rely on.
        void* p = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
        std::lock_guard<std::mutex> guard(mMutex);
        mLive.insert(p);
        mSizes.push_back(size);
        mAlignments.push_back(alignment);
        return p;
    }
    void free(void* p) override {
        mFrees.fetch_add(1);
        if (!p)
            return;
        {
            std::lock_guard<std::mutex> guard(mMutex);
            EXPECT_EQ(mLive.erase(p), 1u) << "freed twice or not ours";
        }
        std::free(p);
    }
    u32 getSize(void*) override { return 0; }
    bool ownsBlock(const void* p) const override {
        std::lock_guard<std::mutex> guard(mMutex);
        // Matches only the exact start of a block; an address inside one, such as a handle's
        // text(), is not found.
        return mLive.count(const_cast<void*>(p)) != 0;
    }
    size_t live() const {
        std::lock_guard<std::mutex> guard(mMutex);
        return mLive.size();
    }
    // Filled under the mutex but read directly by the tests, which do so only when no other thread
    // is using the allocator.
    std::vector<u32> mSizes;
    std::vector<u32> mAlignments;
    std::atomic<u32> mFrees{0}; // calls of free, null ones too

private:
    mutable std::mutex mMutex;
    std::set<void*> mLive;
};

// Points the string allocator at a counting allocator for one test and checks nothing leaked.
class DvStringTest : public testing::Test {
protected:
    void SetUp() override { setStringAllocator(&mAllocator); }
    // Runs after the test body's handles are destroyed, so any block still live is a leak. The
    // string allocator is reset before mAllocator itself goes away.
    void TearDown() override {
        EXPECT_EQ(mAllocator.live(), mExpectedLive);
        setStringAllocator(nullptr);
    }
    CountingAllocator mAllocator;
    size_t mExpectedLive = 0;
};

} // namespace

TEST_F(DvStringTest, EmptyTextGivesTheNullHandle) {
    {
        DvString s;
        s.assign("");
        EXPECT_TRUE(s.empty());
        EXPECT_STREQ(s.text(), "");
        EXPECT_EQ(s.length(), 0u);
        s.assign(nullptr);
        EXPECT_TRUE(s.empty());
        // Neither the empty nor the null text may reach the allocator.
        EXPECT_EQ(mAllocator.mSizes.size(), 0u);
    }
}

TEST_F(DvStringTest, BlocksAreLengthPlus12AlignedTo16) {
    {
        DvString s("hello");
        ASSERT_EQ(mAllocator.mSizes.size(), 1u);
        EXPECT_EQ(mAllocator.mSizes[0], 5u + 12u);
        EXPECT_EQ(mAllocator.mAlignments[0], 16u);
        // The characters start 8 bytes into a block aligned to 16, so their address is a multiple
        // of 8 but not of 16.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(s.text()) % 8, 0u);
        EXPECT_STREQ(s.text(), "hello");
        EXPECT_EQ(s.length(), 5u);
        EXPECT_EQ(s.referenceCount(), 1);
    }
}

// The expected value tells where `text` sorts relative to the handle. "\x80" against "abc" gives 1
// because 128 is above 97; compared as signed chars it would be -128 and give -1.
TEST_F(DvStringTest, CompareSortsBytesAsUnsigned) {
    DvString empty;
    DvString abc("abc");
    struct Case {
        const DvString* handle;
        const char* text;
        int expected;
    } cases[] = {
        {&empty, "", 0},   {&empty, "a", 1}, {&empty, nullptr, 0}, {&abc, "abc", 0},  {&abc, "abd", 1},
        {&abc, "abb", -1}, {&abc, "ab", -1}, {&abc, "abcd", 1},    {&abc, "\x80", 1}, {&abc, "", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.handle->compare(c.text), c.expected)
            << c.handle->text() << " vs " << (c.text ? c.text : "null");
    DvString high("\xE0");
    EXPECT_EQ(high.compare("\x7F"), -1);
    EXPECT_EQ(high.compare("\xE1"), 1);
}

TEST_F(DvStringTest, CopiesShareAndChangesBuildNewBlocks) {
    DvString a("shared");
    DvString b;
    b.copy(a);
    // Equal text addresses, not just equal characters, prove that the block is shared.
    EXPECT_EQ(a.text(), b.text());
    EXPECT_EQ(a.referenceCount(), 2);
    {
        DvString c = b; // C++ copy shares too
        EXPECT_EQ(c.text(), a.text());
        EXPECT_EQ(a.referenceCount(), 3);
    }
    EXPECT_EQ(a.referenceCount(), 2);
    // Changing b gives it a block of its own and drops its share of the first, so a falls from 2
    // to 1 and keeps its text.
    b.set("other");
    EXPECT_STREQ(a.text(), "shared");
    EXPECT_STREQ(b.text(), "other");
    EXPECT_EQ(a.referenceCount(), 1);
    // A self-copy must neither add a share nor release the block.
    b.copy(b);
    EXPECT_EQ(b.referenceCount(), 1);
    DvString moved = std::move(b);
    EXPECT_TRUE(b.empty());
    EXPECT_STREQ(moved.text(), "other");
    // Drops the only share of "other", which is freed, and joins a's block. After a.release() that
    // block is the one left, hence one live block.
    moved = a;
    EXPECT_EQ(a.referenceCount(), 2);
    a.release();
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(moved.referenceCount(), 1);
    EXPECT_EQ(mAllocator.live(), 1u);
}

TEST_F(DvStringTest, ReleaseDropsOneShareAndNullsTheHandle) {
    DvString none;
    none.release();
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(mAllocator.mSizes.empty());
    EXPECT_EQ(mAllocator.mFrees.load(), 0u); // a null handle reaches no allocator

    DvString first("two handles");
    DvString second = first;
    // One of two shares goes: the block stays live and free has not been called yet.
    first.release();
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(second.referenceCount(), 1);
    EXPECT_STREQ(second.text(), "two handles");
    EXPECT_EQ(mAllocator.live(), 1u);
    EXPECT_EQ(mAllocator.mFrees.load(), 0u);
    second.release();
    EXPECT_TRUE(second.empty());
    EXPECT_EQ(mAllocator.live(), 0u);
    // Both handles are already null, so repeated releases must leave the count of frees at 1.
    second.release();
    first.release();
    EXPECT_EQ(mAllocator.mFrees.load(), 1u);
}

TEST_F(DvStringTest, SetOfItsOwnTextDoesNothing) {
    DvString s("same");
    const char* before = s.text();
    s.set(s.text());
    EXPECT_EQ(s.text(), before);
    // Still only the constructor's request: set() saw its own address and built nothing.
    EXPECT_EQ(mAllocator.mSizes.size(), 1u);
    DvString empty;
    empty.set(empty.text());
    EXPECT_TRUE(empty.empty());
    // A suffix of its own text is not its own text: it is copied before the old block goes.
    s.set(s.text() + 2);
    EXPECT_STREQ(s.text(), "me");
    // Unlike set(), assign() copies even the handle's own text into a new block, and must read it
    // before releasing the old one.
    s.assign(s.text());
    EXPECT_STREQ(s.text(), "me");
}

TEST_F(DvStringTest, ConcatAndAppend) {
    DvString a("Dv");
    DvString b("String");
    DvString ab = DvString::concat(a, b);
    EXPECT_STREQ(ab.text(), "DvString");
    EXPECT_EQ(ab.length(), 8u);
    EXPECT_EQ(ab.referenceCount(), 1);
    // The temporary handle lives until the comparison is done, so its text is still valid there.
    EXPECT_STREQ(DvString::concat(a, DvString()).text(), "Dv");
    EXPECT_TRUE(DvString::concat(DvString(), DvString()).empty());

    DvString path;
    path.append(nullptr);
    path.append("");
    EXPECT_TRUE(path.empty());
    path.append("arc");
    // Shares path's block, so the next append shows that a change leaves other handles' text
    // alone.
    DvString kept = path;
    path.append("\\game");
    EXPECT_STREQ(path.text(), "arc\\game");
    EXPECT_STREQ(kept.text(), "arc");
    // The argument lies in the block being replaced; it reads correctly only because the new block
    // is filled before the old one is released.
    path.append(path.text());
    EXPECT_STREQ(path.text(), "arc\\gamearc\\game");
}

TEST_F(DvStringTest, FormatKeepsAtMost1022Characters) {
    DvString s("old");
    formatString(s, "%s-%d", "item", 7);
    EXPECT_STREQ(s.text(), "item-7");
    std::string longText(2000, 'x');
    formatString(s, "%s", longText.c_str());
    EXPECT_EQ(s.length(), 1022u);
    EXPECT_EQ(std::string(s.text()), longText.substr(0, 1022));
    // The argument is the handle's own text. The result would be 1 + 1022 + 1 = 1024 characters,
    // so it is cut to '<' and 1021 x's, and the closing '>' is lost.
    formatString(s, "<%s>", s.text());
    EXPECT_EQ(s.length(), 1022u);
    EXPECT_EQ(s.text()[0], '<');
    // An empty result must give the null handle, not a block of length 0.
    formatString(s, "%s", "");
    EXPECT_TRUE(s.empty());
}

// Each round takes two shares and drops both, so with four threads the count moves between 1 and 9
// and must end at 1. One lost update would leave a wrong count or free the block early.
TEST_F(DvStringTest, CopiesReleasedOnManyThreadsFreeTheBlockOnce) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    {
        DvString original("shared across threads");
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&original] {
                for (int i = 0; i < kRounds; ++i) {
                    DvString copy(original);
                    DvString second;
                    second.copy(copy);
                    ASSERT_STREQ(second.text(), "shared across threads");
                }
            });
        }
        // The threads hold a reference to `original`, so they must end before it is read or
        // destroyed.
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ(original.referenceCount(), 1);
    }
    // The last share may also drop on another thread.
    {
        auto* last = new DvString("handed over");
        // The second share keeps the block alive when the first thread deletes `last`. The second
        // thread then drops the final share, so the block is freed on a thread that did not create
        // it.
        DvString keep(*last);
        std::thread other([last] { delete last; });
        other.join();
        EXPECT_EQ(keep.referenceCount(), 1);
        EXPECT_EQ(mAllocator.live(), 1u);
        std::thread release([&keep] { keep.release(); });
        release.join();
        EXPECT_EQ(mAllocator.live(), 0u);
    }
}

// Positions count from 0 in "Readme.TXT": "me.t" starts at 4, and "e" gives 1 rather than 5
// because the first match wins. "readme.txt!" matches all ten characters and then runs out of
// text, so it is absent.
TEST(FindTextNoCase, FindsTheFirstMatch) {
    const char* text = "Readme.TXT";
    struct Case {
        const char* pattern;
        long position; // -1: absent
    } cases[] = {
        {"me.t", 4},         {"README", 0}, {"txt", 7}, {"Readme.TXT", 0}, {"e", 1},
        {"readme.txt!", -1}, {"x", 8},      {"", -1},   {"zz", -1},
    };
    for (const Case& c : cases) {
        const char* found = findTextNoCase(text, c.pattern);
        if (c.position < 0)
            EXPECT_EQ(found, nullptr) << c.pattern;
        else
            EXPECT_EQ(found, text + c.position) << c.pattern;
    }
    EXPECT_EQ(findTextNoCase(nullptr, "a"), nullptr);
    EXPECT_EQ(findTextNoCase("a", nullptr), nullptr);
}

TEST(FindTextNoCase, BytesFrom0x80MatchOnlyThemselves) {
    // 0xE1 and 0xC1 differ by 0x20 like a letter pair would; they must not fold.
    const char* text = "ab\xE1\x41z\xC1";
    // Folding by clearing 0x20 would turn 0xE1 into 0xC1 and wrongly match at 2 instead of 5.
    EXPECT_EQ(findTextNoCase(text, "\xC1"), text + 5);
    // 0xE1 matches exactly while 0x61 folds to the 0x41 in the text, so both rules apply within
    // one pattern.
    EXPECT_EQ(findTextNoCase(text, "\xE1\x61"), text + 2);
    EXPECT_EQ(findTextNoCase(text, "\xE1\x41Z"), text + 2);
    EXPECT_EQ(findTextNoCase("ABC", "\xE1"), nullptr);
}

TEST(StringAllocator, StartsAtTheStaticDefault) {
    EXPECT_EQ(stringAllocator(), staticDefaultAllocator());
    CountingAllocator other;
    setStringAllocator(&other);
    EXPECT_EQ(stringAllocator(), &other);
    // Null selects the default again, before `other` is destroyed and before any string is made.
    setStringAllocator(nullptr);
    EXPECT_EQ(stringAllocator(), staticDefaultAllocator());
    DvString s("from the default allocator");
    EXPECT_STREQ(s.text(), "from the default allocator");
}

namespace {

// Refuses every request, as an exhausted heap does.
class FailingAllocator : public DvAllocator {
public:
    void* allocateEx(u32, u32, u32, u32) override { return nullptr; }
    void* allocateObject(u32, u32, u32) override { return nullptr; }
    void* allocate(u32, u32) override { return nullptr; }
    // Nothing was ever handed out, so there is nothing to give back.
    void free(void*) override {}
    u32 getSize(void*) override { return 0; }
};

class DvStringDeathTest : public testing::Test {
protected:
    // The threadsafe style runs the test program again for each death test instead of continuing
    // from a plain fork, which matters when threads may exist.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

} // namespace

TEST_F(DvStringDeathTest, AFailedBlockAllocationIsFatal) {
    // The allocator switch happens only in the child process, so the parent's setting stays as it
    // was. "never stored" has 12 characters, the number in the message.
    EXPECT_EXIT(
        {
            static FailingAllocator failing;
            setStringAllocator(&failing);
            DvString s("never stored");
        },
        testing::ExitedWithCode(1), "Out of memory for a string of 12 characters");
    // "kept" is built before the switch; otherwise the constructor would already fail. The append
    // then asks for 4 + 5 = 9 characters.
    EXPECT_EXIT(
        {
            static FailingAllocator failing;
            DvString s("kept");
            setStringAllocator(&failing);
            s.append(" more");
        },
        testing::ExitedWithCode(1), "Out of memory for a string of 9 characters");
}

TEST_F(DvStringDeathTest, AFailedFormatBufferIsFatal) {
    // Only the temporary category is replaced, so the failure comes from the format buffer, before
    // any string block is requested.
    EXPECT_EXIT(
        {
            static FailingAllocator failing;
            setAllocatorTableEntry(kMemTemporary, &failing);
            DvString s;
            formatString(s, "%d", 1);
        },
        testing::ExitedWithCode(1), "Out of memory for a 1024-byte format buffer");
}

// A string made before the heaps are installed (a static string, the shell's argument copies)
// frees back to the C heap after the switch, and after the heaps are gone. The heaps destroyed
// here are all this test made (each test runs in a process of its own under CTest).
TEST(StringAllocator, EarlyBlocksFreeSafelyAfterTheHeapsAreGone) {
    DvString early("made before the heaps");
    // 21 characters plus 12 make 33 bytes, the amount the default allocator must get back below.
    const u32 earlyBytes = early.length() + 12;

    void* memory = allocateWithClassAllocator(sizeof(DvScalableAllocator), 16);
    ASSERT_NE(memory, nullptr);
    auto* heap = new (memory) DvScalableAllocator();
    heap->initEx("Array/String", 3, 1 << 20, 6, 6, 8);
    ASSERT_TRUE(heap->hasRegion());
    setAllocatorTableEntry(kMemString, heap);
    setStringAllocator(allocatorTableEntry(kMemString));

    DvString late("made in the string heap");
    // text() points past the block's header, so this asks about an address inside a block, not its
    // start.
    EXPECT_TRUE(heap->ownsBlock(late.text()));
    // Released while the heap still exists; no block of its own may be left when
    // destroyAllocators() runs.
    late.release();
    EXPECT_EQ(heap->usedSize(), 0u);

    destroyAllocators();
    // The string allocator never names a destroyed heap.
    EXPECT_EQ(stringAllocator(), staticDefaultAllocator());

    // Read after the heaps are gone, so that only the release of `early` changes the figure.
    const u32 defaultUsed = staticDefaultAllocator()->usedSize();
    early.release();
    EXPECT_EQ(staticDefaultAllocator()->usedSize(), defaultUsed - earlyBytes);

    DvString after("made after shutdown");
    // The new block is 19 + 12 = 31 bytes and comes from the default allocator, so usage ends 33 -
    // 31 = 2 bytes below the starting figure.
    EXPECT_EQ(staticDefaultAllocator()->usedSize(), defaultUsed - earlyBytes + after.length() + 12);
}
