/*
 * Tests three steps that build on each other: cutting the last scope off a class name, looking
 * names up in a table of category values, and the pass that writes those values into the class
 * records. The table tests put a recording allocator in category 0, so they can count blocks,
 * refuse a chosen request and see what is still live. The pass tests work on the process-wide
 * record tree. They add their own records to it once and put the saved categories back, because a
 * changed category would otherwise carry over into later cases.
 */
#include "engine/core/classes/class_category_table.h"
#include "engine/core/classes/object.h"
#include "engine/core/tests/recording_allocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// The cut is made in place, so each literal is first copied into a writable string. The string's
// own size stays at the old length, which is why the result is compared through c_str(), up to the
// NUL the cut wrote.
TEST(StripLastScope, CutsBeforeTheLastScopeOutsideAngleBrackets) {
    struct Case {
        const char* name;
        bool cut;
        const char* result;
    };
    // Example: in "T<a::b>::Inner" the scope at 3 is inside the brackets and the one at 7 is
    // outside, so seven characters remain. Nested brackets have to be counted: in "T<U<a::b>,
    // c::d>" the first '>' closes only the inner pair. "::X" leaves an empty text but still
    // returns true, so only the return value tells a cut from no cut.
    const Case cases[] = {
        {"uFullbodyIKHuman2::uCnsFBIKMatrix", true, "uFullbodyIKHuman2"},
        {"nDraw::Texture", true, "nDraw"},
        {"A::B::C", true, "A::B"},
        {"NoScope", false, "NoScope"},
        {"", false, ""},
        {"T<a::b>", false, "T<a::b>"},
        {"T<a::b>::Inner", true, "T<a::b>"},
        {"Outer::T<a::b>", true, "Outer"},
        {"T<U<a::b>, c::d>", false, "T<U<a::b>, c::d>"},
        {"::X", true, ""},   // the colon at position 1 is examined
        {":X", false, ":X"}, // the first character never is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string buffer = c.name;
        EXPECT_EQ(stripLastScope(buffer.data()), c.cut);
        EXPECT_STREQ(buffer.c_str(), c.result);
    }
}

TEST(ClassCategoryTable, LookupFindsTheFirstEqualEntry) {
    ClassCategoryTable table(8);
    // 0x7FFFFFFF (INT_MAX) is the answer for a name that is not found, so it cannot serve as a
    // stored value.
    EXPECT_EQ(table.lookup("nDraw"), 0x7FFFFFFF);
    EXPECT_EQ(table.lookup(""), 0x7FFFFFFF);

    // add() returns the slot index. A repeated name is accepted and takes its own slot, 2 here,
    // but lookup goes on returning the 7 from slot 0. The empty name is an ordinary entry too.
    EXPECT_EQ(table.add("nDraw", 7), 0);
    EXPECT_EQ(table.add("cSystem", 11), 1);
    EXPECT_EQ(table.add("nDraw", 3), 2);
    EXPECT_EQ(table.add("", 5), 3);
    EXPECT_EQ(table.count(), 4u);

    struct Case {
        const char* name;
        s32 value;
    };
    // Equality is byte-wise over the whole name: another case, a prefix or a longer name all miss.
    // Null misses as well, even though an empty name is stored.
    const Case cases[] = {
        {"nDraw", 7},       {"cSystem", 11},   {"", 5},
        {"ndraw", INT_MAX}, {"nDra", INT_MAX}, {"nDraw::Texture", INT_MAX},
        {nullptr, INT_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        EXPECT_EQ(table.lookup(c.name), c.value);
    }
    EXPECT_STREQ(table.text(1), "cSystem");
    EXPECT_EQ(table.length(1), 7u);
}

TEST(ClassCategoryTable, AddBlankLeavesTheTextToTheCaller) {
    ClassCategoryTable table(2);
    // The length excludes the NUL, which the table writes itself at text[5]. Copying exactly five
    // bytes therefore completes the name.
    const s32 index = table.addBlank(5, 13);
    ASSERT_EQ(index, 0);
    char* text = table.text(index);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text[5], '\0');
    std::memcpy(text, "nArea", 5);
    EXPECT_EQ(table.lookup("nArea"), 13);
    EXPECT_EQ(table.length(index), 5u);
    // Slot 1 is within the capacity but not in use, so it gives null just like a negative index.
    EXPECT_EQ(table.text(1), nullptr);
    EXPECT_EQ(table.text(-1), nullptr);

    // Sizes beyond what an allocator can be asked for fail instead of wrapping.
    EXPECT_EQ(table.addBlank(UINT32_MAX, 1), -1);
    // The refused request took no slot.
    EXPECT_EQ(table.count(), 1u);
    // An array that cannot be had leaves a table of capacity 0, which is valid but full.
    ClassCategoryTable huge(UINT32_MAX);
    EXPECT_EQ(huge.capacity(), 0u);
}

TEST(ClassCategoryTable, FullTableStoresNothing) {
    ClassCategoryTable table(2);
    EXPECT_EQ(table.add("first", 1), 0);
    // Blank and copied entries draw on the same two slots.
    EXPECT_EQ(table.addBlank(3, 2), 1);
    EXPECT_EQ(table.add("third", 3), -1);
    EXPECT_EQ(table.addBlank(3, 4), -1);
    EXPECT_EQ(table.count(), 2u);
    EXPECT_EQ(table.lookup("third"), INT_MAX);
    EXPECT_EQ(table.lookup("first"), 1);

    ClassCategoryTable empty(0);
    EXPECT_EQ(empty.add("any", 1), -1);
    EXPECT_EQ(empty.lookup("any"), INT_MAX);
}

// The table's memory comes from category 0.
class TableMemory : public testing::Test {
protected:
    RecordingAllocator mAllocator;
    // Declared after the allocator, so it is built later and destroyed first: the allocator exists
    // for as long as the entry refers to it.
    ScopedAllocatorEntry mEntry{kMemDefault, &mAllocator};
};

TEST_F(TableMemory, ArrayEntriesAndTextsComeFromCategoryZero) {
    {
        // The inner block ends the table's life before the live blocks are counted.
        ClassCategoryTable table(4);
        ASSERT_EQ(mAllocator.calls.size(), 1u);
        // The array holds one pointer per slot. Entry and text are separate blocks, so one add
        // makes two further calls.
        EXPECT_EQ(mAllocator.calls[0].size, 4 * sizeof(void*));
        table.add("nSound", 14);
        ASSERT_EQ(mAllocator.calls.size(), 3u);
        EXPECT_EQ(mAllocator.calls[2].size, 7u); // the text and its NUL
        for (const RecordingAllocator::Call& call : mAllocator.calls)
            EXPECT_EQ(call.alignment, 16u);
        EXPECT_EQ(table.text(0), mAllocator.calls[2].result);
    }
    // The destructor gives back every block.
    EXPECT_TRUE(mAllocator.live.empty());
    EXPECT_EQ(mAllocator.frees.size(), 3u);
}

TEST_F(TableMemory, EntryWithoutMemoryLeavesNoSlot) {
    struct Case {
        const char* what;
        int failingCall; // calls: 0 array, then entry and text per add
    };
    // "first" uses calls 1 and 2, so "lost" asks for its entry in call 3 and its text in call 4.
    // In the second case the entry already exists when the text is refused and has to be given
    // back, or it would still be live at the end.
    const Case cases[] = {{"entry", 3}, {"text", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared so that the call numbers start at 0 again for each case.
        mAllocator.calls.clear();
        mAllocator.failCall = c.failingCall;
        {
            ClassCategoryTable table(3);
            EXPECT_EQ(table.add("first", 1), 0);
            EXPECT_EQ(table.add("lost", 2), -1);
            EXPECT_EQ(table.count(), 1u);
            EXPECT_EQ(table.lookup("lost"), INT_MAX);
            // Index 1 is the slot "lost" would have had: a failed add does not use it up.
            EXPECT_EQ(table.add("second", 3), 1);
            EXPECT_EQ(table.lookup("second"), 3);
        }
        EXPECT_TRUE(mAllocator.live.empty());
    }
}

TEST_F(TableMemory, TableWithoutArrayIsFull) {
    mAllocator.failCall = 0;
    ClassCategoryTable table(4);
    EXPECT_EQ(table.capacity(), 0u);
    EXPECT_EQ(table.add("nDraw", 1), -1);
    EXPECT_EQ(table.lookup("nDraw"), INT_MAX);
}

// Records for the category pass, all below DvObject.
constinit DvDTI scopeTexture{};
// The records are static because construct() links them by pointer into the shared tree, where
// they stay for the rest of the run.
constinit DvDTI scopeTextureChild{};
constinit DvDTI system{};
constinit DvDTI pad{};
constinit DvDTI padChild{};
constinit DvDTI padMap{};
constinit DvDTI groupBase{};
constinit DvDTI groupKeep{};
constinit DvDTI groupTemplate{};
constinit DvDTI unlisted{};
constinit DvDTI unlistedChild{};
constinit DvDTI nested{};
constinit DvDTI longName{};
constinit DvDTI rootSibling{};

// The name has 8 + 600 + 7 = 615 characters, more than the pass's 512-byte scratch buffer holds.
// The string is static because the record keeps the pointer to it.
const std::string& longNameText() {
    static const std::string text = "CcLong::" + std::string(600, 'x') + "::Inner";
    return text;
}

void registerCategoryRecords() {
    // SetUp() runs for each test, but a record may be constructed only once. The static's
    // initialiser gives that guarantee.
    static const bool done = [] {
        DvDTI* object = &DvObject::sDTI;
        scopeTexture.construct("CcScope::Texture", object, 0, 0, 0, 0);
        scopeTextureChild.construct("CcTextureChild", &scopeTexture, 0, 0, 0, 0);
        system.construct("CcSystem", object, 0, 0, 0, 0);
        pad.construct("CcPad", &system, 0, 0, 0, 0);
        padChild.construct("CcPadChild", &pad, 0, 0, 0, 0);
        // Sits under DvObject, not under CcPad: its name is its only tie to that class.
        padMap.construct("CcPad::Map", object, 0, 0, 0, 0);
        groupBase.construct("CcGroup::Base", object, 0, 0, 0, 0);
        groupKeep.construct("CcKeep", &groupBase, 0, 0, 0, 0);
        groupTemplate.construct("CcTemplate<CcScope::X>", &groupBase, 0, 0, 0, 0);
        // The non-zero start values 5 and 2 let a test tell "left alone" from "set to 0".
        unlisted.construct("CcUnlisted", object, 0, 0, 0, 5);
        unlistedChild.construct("CcUnlistedChild", &unlisted, 0, 0, 0, 2);
        nested.construct("CcA::CcB::CcC", object, 0, 0, 0, 0);
        longName.construct(longNameText().c_str(), object, 0, 0, 0, 0);
        rootSibling.construct("CcRootSibling", nullptr, 0, 0, 0, 0);
        return true;
    }();
    (void)done;
}

// Every record's category is put back after each test: the pass changes the whole registry.
class ApplyCategories : public testing::Test {
protected:
    void SetUp() override {
        registerCategoryRecords();
        save(DvDTI::rootRecord);
    }
    // The saved list is not cleared, so this can run between the cases of one test and again at
    // its end.
    void TearDown() override {
        for (auto& [record, category] : mSaved)
            record->setCategory(category);
    }

    using Table = std::vector<std::pair<const char*, s32>>;
    using Expected = std::vector<std::pair<const DvDTI*, u32>>;

    // The table dies on return, which is fine because the records hold plain category numbers.
    static void apply(const Table& entries) {
        ClassCategoryTable table(static_cast<u32>(entries.size()));
        for (const auto& [name, value] : entries)
            ASSERT_GE(table.add(name, value), 0);
        applyClassCategories(table);
    }

    void expectCategories(const Expected& expected) {
        for (const auto& [record, category] : expected)
            EXPECT_EQ(record->category(), category) << record->name();
    }

    void restore() { TearDown(); }

private:
    void save(DvDTI& record) {
        mSaved.emplace_back(&record, record.category());
        for (DvDTI* child = record.firstChild(); child; child = child->nextSibling())
            save(*child);
    }
    std::vector<std::pair<DvDTI*, u32>> mSaved;
};

TEST_F(ApplyCategories, NearestListedNameWins) {
    struct Case {
        const char* what;
        Table table;
        Expected expected;
    };
    // The class's own name is tried before its scopes and ancestors. For CcPad::Map the cut gives
    // CcPad, which is not listed in "outer class's ancestor", so that class's parent CcSystem
    // supplies the 11.
    const Case cases[] = {
        {"outer scope", {{"CcScope", 9}}, {{&scopeTexture, 9}, {&scopeTextureChild, 9}}},
        {"own name before scope", {{"CcScope", 9}, {"CcScope::Texture", 3}}, {{&scopeTexture, 3}}},
        {"listed ancestor", {{"CcSystem", 11}}, {{&system, 11}, {&pad, 11}, {&padChild, 11}}},
        {"nearer ancestor", {{"CcSystem", 11}, {"CcPad", 12}}, {{&system, 11}, {&pad, 12}, {&padChild, 12}}},
        {"outer class's ancestor", {{"CcSystem", 11}}, {{&padMap, 11}}},
        {"outer class listed", {{"CcSystem", 11}, {"CcPad", 12}}, {{&padMap, 12}}},
        {"innermost scope", {{"CcA", 1}, {"CcA::CcB", 2}}, {{&nested, 2}}},
        {"outermost scope", {{"CcA", 1}}, {{&nested, 1}}},
        {"long name", {{"CcLong", 19}}, {{&longName, 19}}},
        {"nothing listed", {}, {{&unlisted, 5}, {&unlistedChild, 2}, {&scopeTexture, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        apply(c.table);
        expectCategories(c.expected);
        restore();
    }
}

TEST_F(ApplyCategories, UnlistedClassKeepsItsParentsCategory) {
    // CcKeep and the template get their parent's value only by propagation: nothing names them
    // or an ancestor. The template's "::" lies inside angle brackets, so "CcTemplate<CcScope" is
    // never looked up and "CcScope" is not its scope.
    apply({{"CcGroup", 17}, {"CcScope", 9}, {"CcTemplate<CcScope", 21}});
    // 17 comes from cutting "CcGroup::Base" to "CcGroup". A 9 or 21 on the template would mean its
    // bracketed scope had been cut.
    expectCategories({{&groupBase, 17}, {&groupKeep, 17}, {&groupTemplate, 17}});
}

TEST_F(ApplyCategories, DvObjectsValueReachesEveryRecord) {
    // CcPad::Map's direct parent is DvObject, listed with 12, yet it gets 11: the outer class's
    // ancestors go before its own.
    apply({{"DvObject", 12}, {"CcSystem", 11}});
    expectCategories({{&DvObject::sDTI, 12},
                      {&unlisted, 12},
                      {&unlistedChild, 12},
                      {&scopeTexture, 12},
                      {&system, 11},
                      {&pad, 11},
                      {&padMap, 11}});
    // Records outside DvObject's tree are not visited.
    EXPECT_EQ(rootSibling.category(), 0u);
}

TEST_F(ApplyCategories, ScratchBufferComesFromCategoryZero) {
    struct Case {
        const char* what;
        int failingCall;
    };
    // Calls: 0 the table's array, 1 and 2 the entry and its text, 3 the scratch buffer.
    const Case cases[] = {{"scratch buffer", -1}, {"no memory for it", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new allocator per case restarts the call numbers. It outlives the entry below, so its
        // records can be read afterwards.
        RecordingAllocator allocator;
        allocator.failCall = c.failingCall;
        {
            ScopedAllocatorEntry entry(kMemDefault, &allocator);
            apply({{"CcScope", 9}});
        }
        // A refused request is recorded too, so the size is checked in both cases. The category
        // must come out as 9 even without the buffer.
        ASSERT_GE(allocator.calls.size(), 4u);
        EXPECT_EQ(allocator.calls[3].size, 512u);
        EXPECT_EQ(allocator.calls[3].alignment, 16u);
        EXPECT_TRUE(allocator.live.empty());
        expectCategories({{&scopeTexture, 9}});
        restore();
    }
}

} // namespace
