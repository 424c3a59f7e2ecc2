/*
 * Checks the sort of draw keys and the merge of sorted runs against std::stable_sort. sortKeyArray
 * works between an array and its scratch array and returns whichever holds the result. For long
 * branches planKeyRuns picks the cut, sortKeyRun leaves a run sorted in its scratch place, and
 * mergeSortedKeyRuns reads those places, so the steps must come in that order. Equal keys have to
 * keep their recording order throughout.
 */
#include "engine/render/draw/draw_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// Keys from a few values, so that ties are common; the command word holds the recording position,
// which shows whether equal keys kept their order. The high bit makes the compare unsigned.
std::vector<DrawSortKey> makeKeys(u32 count, std::mt19937& random) {
    // 0x7FFFFFFF and 0x80000000 are neighbours in unsigned order; a signed compare would put the
    // second far ahead of the first.
    const u32 choices[] = {0, 1, 5, 0x58000000u, 0x7FFFFFFFu, 0x80000000u, 0xF8000001u, 0xFFFFFFFFu};
    std::vector<DrawSortKey> keys(count);
    for (u32 i = 0; i < count; ++i)
        keys[i] = DrawSortKey{choices[random() % std::size(choices)], i};
    return keys;
}

std::vector<DrawSortKey> referenceSorted(std::vector<DrawSortKey> keys) {
    std::stable_sort(keys.begin(), keys.end(),
                     [](const DrawSortKey& a, const DrawSortKey& b) { return a.key < b.key; });
    return keys;
}

// ASSERT leaves this helper at the first difference, but the calling test goes on. The actual
// array must be at least as long as the expected one.
void expectSameKeys(const DrawSortKey* actual, const std::vector<DrawSortKey>& expected) {
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(actual[i].key, expected[i].key) << "at " << i;
        ASSERT_EQ(actual[i].command, expected[i].command) << "at " << i;
    }
}

TEST(DrawSortKeys, MatchesAStableSortForSmallOddAndLongArrays) {
    std::mt19937 random(4357);
    // Counts just past a power of two, such as 33 and 1025, end in a short run without a full
    // partner to merge with.
    for (u32 count : {0u, 1u, 2u, 3u, 5u, 7u, 31u, 32u, 33u, 64u, 100u, 1000u, 1025u, 4099u}) {
        SCOPED_TRACE(count);
        std::vector<DrawSortKey> keys = makeKeys(count, random);
        const std::vector<DrawSortKey> expected = referenceSorted(keys);
        std::vector<DrawSortKey> scratch(count);
        const DrawSortKey* result = sortKeyArray(keys.data(), static_cast<s32>(count), scratch.data());
        ASSERT_TRUE(result == keys.data() || result == scratch.data());
        expectSameKeys(result, expected);
    }
}

TEST(DrawSortKeys, TheResultLiesInTheArrayWrittenLast) {
    // Pairs go to the scratch array, then every doubling of the run length swaps arrays.
    struct Case {
        s32 count;
        bool inScratch;
    };
    // 5 keys: pairs in scratch, runs of 4 in keys, runs of 8 in scratch. 9 keys need one more
    // swap, to 16, and end in keys. Counts below 2 get the input array back.
    const Case cases[] = {{-1, false}, {0, false}, {1, false}, {2, true},
                          {3, false},  {4, false}, {5, true},  {9, false}};
    for (const Case& c : cases) {
        std::vector<DrawSortKey> keys(16, DrawSortKey{7, 0});
        std::vector<DrawSortKey> scratch(16);
        const DrawSortKey* result = sortKeyArray(keys.data(), c.count, scratch.data());
        EXPECT_EQ(result, c.inScratch ? scratch.data() : keys.data()) << c.count;
    }
}

TEST(DrawSortRuns, PlanCutsLongBranchesIntoAtMostSevenRunsAndARemainder) {
    struct Case {
        u32 keys;
        u32 runs;
        u32 chunk;
    };
    // 7500 / 7 = 1071 gives seven runs of 1071 and an eighth for the 3 keys left over; 2049 keys
    // keep chunks of 1024 and leave a third run of one key.
    const Case cases[] = {
        {0, 0, 0},       {1, 1, 1},       {1023, 1, 1023}, {2047, 1, 2047},    {2048, 2, 1024},
        {2049, 3, 1024}, {7168, 7, 1024}, {7500, 8, 1071}, {100000, 8, 14285},
    };
    for (const Case& c : cases) {
        u32 chunk = 99;
        EXPECT_EQ(planKeyRuns(c.keys, &chunk), c.runs) << c.keys;
        EXPECT_EQ(chunk, c.chunk) << c.keys;
    }
}

TEST(DrawSortRuns, ABranchOf7500KeysSortsInEightRunsAndMergesBackStably) {
    std::mt19937 random(12345);
    std::vector<DrawSortKey> branch = makeKeys(7500, random);
    const std::vector<DrawSortKey> expected = referenceSorted(branch);
    std::vector<DrawSortKey> scratch(branch.size());

    u32 chunk = 0;
    const u32 runCount = planKeyRuns(7500, &chunk);
    ASSERT_EQ(runCount, 8u);
    KeyRun runs[kMaxMergeRuns];
    for (u32 r = 0; r < runCount; ++r) {
        const u32 first = r * chunk;
        // The last run starts at 7 x 1071 = 7497, so min cuts it to 3. Array and scratch use the
        // same offset, which keeps the runs from overlapping.
        runs[r] = KeyRun{branch.data() + first, std::min<u32>(chunk, 7500 - first), scratch.data() + first};
        sortKeyRun(&runs[r]);
    }
    EXPECT_EQ(runs[0].count, 1071u);
    EXPECT_EQ(runs[6].count, 1071u);
    EXPECT_EQ(runs[7].count, 3u);
    // Each run lies sorted in its scratch place.
    for (u32 r = 0; r < runCount; ++r)
        EXPECT_TRUE(std::is_sorted(runs[r].scratch, runs[r].scratch + runs[r].count,
                                   [](const DrawSortKey& a, const DrawSortKey& b) { return a.key < b.key; }));

    // Runs are listed in recording order because the merge settles ties by run number.
    KeyMergeJob job{runs, runCount, branch.data()};
    mergeSortedKeyRuns(&job);
    expectSameKeys(branch.data(), expected);
}

TEST(DrawSortRuns, ShortRunsEndInTheirScratchPlace) {
    DrawSortKey keys[2] = {{9, 0}, {3, 1}};
    DrawSortKey scratch[2] = {};
    KeyRun one{keys, 1, scratch};
    sortKeyRun(&one);
    EXPECT_EQ(scratch[0].command, 0u);
    KeyRun none{keys, 0, scratch + 1};
    sortKeyRun(&none);
    EXPECT_EQ(scratch[1].key, 0u);
}

TEST(DrawSortMerge, EqualKeysComeFromTheLowestRunFirst) {
    // Runs already sorted in their scratch places; the command word names the entry.
    DrawSortKey first[] = {{5, 0xA0}, {7, 0xA1}};
    DrawSortKey second[] = {{5, 0xB0}, {5, 0xB1}, {9, 0xB2}};
    DrawSortKey third[] = {{1, 0xC0}, {5, 0xC1}};
    // The merge takes its input from the scratch pointers, so the key pointers may be null, and an
    // empty run may lack both.
    KeyRun runs[] = {{nullptr, 2, first}, {nullptr, 0, nullptr}, {nullptr, 3, second}, {nullptr, 2, third}};
    DrawSortKey output[7] = {};
    KeyMergeJob job{runs, 4, output};
    mergeSortedKeyRuns(&job);
    // After the single 1 come the four 5s, from runs 0, 2, 2 and 3, then 7 and 9.
    const u32 expected[] = {0xC0, 0xA0, 0xB0, 0xB1, 0xC1, 0xA1, 0xB2};
    for (u32 i = 0; i < 7; ++i)
        EXPECT_EQ(output[i].command, expected[i]) << i;
}

TEST(DrawSortMerge, MoreRunsThanTheMergeHoldsAreRefused) {
    DrawSortKey one[] = {{1, 1}};
    KeyRun runs[kMaxMergeRuns + 1];
    for (KeyRun& run : runs)
        run = KeyRun{nullptr, 1, one};
    // Zeroed, while the shared entry carries command 1, so a partly done merge would show.
    DrawSortKey output[kMaxMergeRuns + 1] = {};
    KeyMergeJob job{runs, kMaxMergeRuns + 1, output};
    mergeSortedKeyRuns(&job);
    for (const DrawSortKey& key : output)
        EXPECT_EQ(key.command, 0u);
    // Eight are merged.
    job.runCount = kMaxMergeRuns;
    mergeSortedKeyRuns(&job);
    EXPECT_EQ(output[7].command, 1u);
}

} // namespace
