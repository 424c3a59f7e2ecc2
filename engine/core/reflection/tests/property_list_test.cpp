#include "engine/core/reflection/property_list.h"

#include "engine/core/memory/allocator.h"
#include "engine/core/tests/recording_allocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

using PT = PropertyType;
namespace PA = PropertyAttribute;

// A base class and a derived class registering entries of the same names.
class ListBase : public DvObject {
public:
    void registerProperties(DvPropertyList* list) override {
        DvObject::registerProperties(list);
        list->append(DvProperty(this, "mA", PT::U32, 0, &mA));
        list->append(DvProperty(this, "mB", PT::U32, 0, &mB));
    }
    u32 mA = 0;
    u32 mB = 0;
};

class ListDerived : public ListBase {
public:
    void registerProperties(DvPropertyList* list) override {
        ListBase::registerProperties(list);
        list->append(DvProperty(this, "mA", PT::U32, 0, &mA2)); // same name and type: hides the base's
        list->append(DvProperty(this, "mB", PT::F32, 0, &mB2)); // same name, other type
    }
    u32 mA2 = 0;
    f32 mB2 = 0.0f;
};

DvProperty named(const char* name) {
    return DvProperty::makeStructural(nullptr, PT::Group, name);
}

std::vector<std::string> names(const DvPropertyList& list) {
    std::vector<std::string> out;
    for (const DvProperty* e = list.first(); e; e = e->mpNewer)
        out.emplace_back(e->mName);
    return out;
}

// The chain walked backwards must be the same chain.
void expectLinked(const DvPropertyList& list) {
    const DvProperty* previous = nullptr;
    u32 n = 0;
    for (const DvProperty* e = list.first(); e; e = e->mpNewer, ++n) {
        EXPECT_EQ(e->mpOlder, previous);
        previous = e;
    }
    EXPECT_EQ(previous, list.newest());
    EXPECT_EQ(n, list.count());
}

} // namespace

TEST(PropertyTypeTable, NamesAndSizesOfTheTable) {
    struct Case {
        u32 type;
        const char* name;
        u32 size;
    };
    // Spot checks across the three columns of the type table, and the custom numbers.
    const Case cases[] = {
        {0, "undefined", 0},
        {1, "class", 4},
        {2, "classref", 4},
        {3, "bool", 1},
        {7, "u64", 8},
        {14, "string", 4},
        {19, "matrix44", 64},
        {20, "vector3", 16},
        {23, "property", 40},
        {24, "event", 0},
        {28, "event32", 0},
        {30, "propertylist", 0},
        {31, "groupend", 0},
        {32, "cstring", 4},
        {33, "time", 8},
        {35, "float3", 12},
        {37, "float3x3", 36},
        {38, "float4x3", 48},
        {44, "Plane", 16},
        {48, "obb", 80},
        {53, "ellpsoid", 32},
        {56, "rangeu16", 4},
        {57, "hermitecurve", 64},
        {58, "enumlist", 0},
        {60, "linesegment4", 96},
        {62, "oscillator", 48},
        {65, "matrix33", 48},
        {66, "rect3d_xz", 48},
        {68, "rect3d_collision", 160},
        {69, "plane_xz", 4},
        {73, "rectf", 16},
        {74, "custom", 0},
        {127, "custom", 0},
        {128, "custom", 4},
        {129, "custom", 0},
        {143, "custom", 0},
        {0xFFFF, "custom", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_STREQ(propertyTypeName(c.type), c.name);
        EXPECT_EQ(propertyElementSize(c.type), c.size);
    }
}

TEST(PropertyTypeTable, NameLookup) {
    for (u32 type = 0; type < kPropertyTypeCount; ++type)
        EXPECT_EQ(propertyTypeFromName(propertyTypeName(type)), type) << type;
    EXPECT_EQ(propertyTypeFromName("custom"), 128u);
    EXPECT_EQ(propertyTypeFromName("Custom"), 0u);
    EXPECT_EQ(propertyTypeFromName("plane"), 0u);
    EXPECT_EQ(propertyTypeFromName("Plane"), 44u);
    EXPECT_EQ(propertyTypeFromName("ellipsoid"), 0u);
    EXPECT_EQ(propertyTypeFromName(""), 0u);
    EXPECT_EQ(propertyTypeFromName(nullptr), 0u);
}

TEST(PropertyTypeTable, FlagsWordPacksTypeAndAttributes) {
    // The allocator's "Total" entry: u32 with Accessor and the bookkeeping bit.
    EXPECT_EQ(propertyFlags(PT::U32, PA::Accessor | PA::Bookkeeping), 0x810006u);
    EXPECT_EQ(propertyFlags(PT::CString, PA::Transient | PA::Bookkeeping), 0x30020u);
    DvProperty entry(nullptr, PT::Vector3, "v", nullptr, nullptr, PA::Array);
    EXPECT_EQ(entry.mFlags, 0xA00014u);
    EXPECT_EQ(entry.mIndex, 0u);
    EXPECT_EQ(entry.mpNewer, nullptr);
    EXPECT_EQ(entry.mpOlder, nullptr);
    EXPECT_STREQ(entry.getTypeName(), "vector3");
    EXPECT_EQ(entry.getElementSize(), 16u);
}

TEST(PropertyList, AppendKeepsRegistrationOrder) {
    DvPropertyList list;
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.first(), nullptr);
    EXPECT_EQ(list.getAt(0), nullptr);
    list.append(named("a"));
    list.append(named("b"));
    DvProperty* c = list.append(named("c"));
    EXPECT_EQ(list.newest(), c);
    EXPECT_EQ(names(list), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_STREQ(list.getAt(0)->mName, "a");
    EXPECT_STREQ(list.getAt(2)->mName, "c");
    EXPECT_EQ(list.getAt(3), nullptr);
    expectLinked(list);
}

TEST(PropertyList, FindPrefersTheNewestEntry) {
    ListDerived object;
    DvPropertyList list;
    object.registerProperties(&list);
    ASSERT_EQ(list.count(), 4u);
    EXPECT_EQ(list.getAt(0)->mpField, &object.mA); // the base class's first entry

    EXPECT_EQ(list.find(PT::U32, "mA")->mpField, &object.mA2);
    EXPECT_EQ(list.find(PT::U32, "mB")->mpField, &object.mB);
    EXPECT_EQ(list.find(PT::F32, "mB")->mpField, &object.mB2);
    EXPECT_EQ(list.find(PT::U16, "mA"), nullptr);
    EXPECT_EQ(list.find(PT::U32, "ma"), nullptr);
    EXPECT_EQ(list.find(PT::U32, nullptr), nullptr);
    EXPECT_EQ(list.findByName("mB")->mpField, &object.mB2);
    EXPECT_EQ(list.findByName("none"), nullptr);
}

TEST(PropertyList, InsertCopyLinksAfterThePosition) {
    DvPropertyList list;
    DvProperty* first = list.insertCopy(named("b"), nullptr); // empty list
    EXPECT_EQ(list.newest(), first);
    list.insertCopy(named("a"), nullptr); // before the oldest
    DvProperty* d = list.insertCopy(named("d"), first);
    list.insertCopy(named("c"), first);
    EXPECT_EQ(list.newest(), d);
    DvProperty* e = list.insertCopy(named("e"), d); // after the newest: the new newest
    EXPECT_EQ(list.newest(), e);
    EXPECT_EQ(names(list), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    expectLinked(list);
}

TEST(PropertyList, InsertAllCopiesInOrder) {
    DvPropertyList list;
    DvProperty* a = list.append(named("a"));
    list.append(named("z"));
    DvPropertyList other;
    EXPECT_EQ(list.insertAll(other, a), a); // nothing to insert
    other.append(named("b"));
    other.append(named("c"));
    DvProperty* last = list.insertAll(other, a);
    EXPECT_STREQ(last->mName, "c");
    EXPECT_EQ(names(list), (std::vector<std::string>{"a", "b", "c", "z"}));
    EXPECT_EQ(other.count(), 2u);
    expectLinked(list);

    // Into itself: a copy of what the list held before.
    list.insertAll(list, nullptr);
    EXPECT_EQ(names(list), (std::vector<std::string>{"a", "b", "c", "z", "a", "b", "c", "z"}));
    expectLinked(list);
}

TEST(PropertyList, ClearedEntriesAreTakenNextOldestFirst) {
    DvPropertyList list;
    DvProperty* a = list.append(named("a"));
    DvProperty* b = list.append(named("b"));
    DvProperty* c = list.append(named("c"));
    u64 before = propertyEntriesHandedOut();
    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.count(), 0u);
    // Taken again through a list, so that they go back to the pool at the end.
    DvPropertyList again;
    EXPECT_EQ(again.append(named("1")), a);
    EXPECT_EQ(again.append(named("2")), b);
    EXPECT_EQ(again.append(named("3")), c);
    EXPECT_EQ(propertyEntriesHandedOut(), before + 3);
}

TEST(PropertyList, DestructorGivesEntriesBack) {
    DvProperty* taken;
    {
        DvPropertyList list;
        taken = list.append(named("only"));
    }
    DvPropertyList again;
    EXPECT_EQ(again.append(named("next")), taken);
}

TEST(PropertyList, RegisteredClassWithFactory) {
    DvDTI* record = DvDTI::findByName("DvPropertyList", &DvDTI::rootRecord);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record, &DvPropertyList::sDTI);
    EXPECT_STREQ(record->parent()->name(), "DvObject");
    EXPECT_TRUE(record->isCreatable());
    DvObject* created = record->newInstance();
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(created) % 16, 0u);
    auto* list = static_cast<DvPropertyList*>(created);
    list->append(named("a"));
    DvPropertyList registered;
    list->registerProperties(&registered); // registers nothing
    EXPECT_TRUE(registered.empty());
    delete list;
}

// Pages beyond the first come from DvPropertyList's allocator; the pool is process-wide, so the test
// starts from a released pool with no list alive.
TEST(PropertyPool, GrowsByPagesAndReleasesThem) {
    releasePropertyPages();
    RecordingAllocator recorder;
    ScopedAllocatorEntry entry(DvPropertyList::sDTI.category(), &recorder);

    {
        // Not through DvPropertyList's own new, which would come from the same allocator.
        std::deque<DvPropertyList> lists;
        auto take = [&](u32 count) {
            DvPropertyList& list = lists.emplace_back();
            for (u32 i = 0; i < count; ++i)
                list.append(named("entry"));
        };
        take(8192);
        EXPECT_EQ(recorder.calls.size(), 0u);
        EXPECT_EQ(propertyPageCount(), 0u);
        take(1); // the 8193rd entry in use
        EXPECT_EQ(recorder.calls.size(), 1u);
        take(1023);
        EXPECT_EQ(recorder.calls.size(), 1u);
        take(1); // the 9217th
        EXPECT_EQ(recorder.calls.size(), 2u);
        EXPECT_EQ(propertyPageCount(), 2u);
        for (const RecordingAllocator::Call& call : recorder.calls) {
            EXPECT_EQ(call.alignment, 16u);
            EXPECT_GE(call.size, 1024u * sizeof(DvProperty));
        }
        // Entries given back are used before any new page.
        lists.pop_front();
        take(8192);
        EXPECT_EQ(recorder.calls.size(), 2u);
    }

    releasePropertyPages();
    EXPECT_EQ(recorder.frees.size(), 2u);
    EXPECT_EQ(recorder.live.size(), 0u);
    EXPECT_EQ(propertyPageCount(), 0u);
    // The first page still serves: every one of its 8192 entries without a new page.
    {
        DvPropertyList list;
        for (u32 i = 0; i < 8192; ++i)
            list.append(named("again"));
        EXPECT_EQ(recorder.calls.size(), 2u);
    }
}

TEST(PropertyPool, ListsBuiltOnSeveralThreads) {
    constexpr int kThreads = 4;
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            static const char* const kNames[kThreads] = {"t0", "t1", "t2", "t3"};
            for (int round = 0; round < 200; ++round) {
                DvPropertyList list;
                for (int i = 0; i < 20; ++i)
                    list.append(named(kNames[t]));
                for (const DvProperty* e = list.first(); e; e = e->mpNewer)
                    failures[t] += std::strcmp(e->mName, kNames[t]) != 0;
                failures[t] += list.count() != 20;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], 0) << t;
}

// A thread takes again the entries it gave back, while another thread building lists at the same
// time takes others: neither waits for the other's entries. A thread that ends leaves its entries
// to the pool, and the statistics count every thread's.
TEST(PropertyPool, EachThreadReusesTheEntriesItGaveBack) {
    constexpr u32 kEntries = 3;
    auto build = [](DvPropertyList& list, const char* name) {
        std::vector<DvProperty*> taken;
        for (u32 i = 0; i < kEntries; ++i)
            taken.push_back(list.append(named(name)));
        return taken;
    };
    u64 before = propertyEntriesHandedOut();
    std::vector<DvProperty*> firstRound[2];
    std::vector<DvProperty*> secondRound[2];
    // In turn: the first clears, the second clears, the first builds again, the second builds again.
    std::latch bothBuilt(2);
    std::latch firstCleared(1);
    std::latch secondCleared(1);
    std::latch firstRebuilt(1);
    std::latch bothCounted(3);
    std::latch counted(1);
    auto worker = [&](u32 t) {
        DvPropertyList list;
        firstRound[t] = build(list, t == 0 ? "a" : "b");
        bothBuilt.arrive_and_wait();
        if (t == 1)
            firstCleared.wait();
        list.clear();
        (t == 0 ? firstCleared : secondCleared).count_down();
        if (t == 0)
            secondCleared.wait();
        else
            firstRebuilt.wait();
        secondRound[t] = build(list, t == 0 ? "c" : "d");
        if (t == 0)
            firstRebuilt.count_down();
        bothCounted.arrive_and_wait();
        counted.wait();
    };
    std::thread first(worker, 0);
    std::thread second(worker, 1);
    bothCounted.arrive_and_wait();
    // Still running: the counts of both are in the figure.
    EXPECT_EQ(propertyEntriesHandedOut(), before + 4 * kEntries);
    counted.count_down();
    first.join();
    second.join();
    EXPECT_EQ(propertyEntriesHandedOut(), before + 4 * kEntries);
    for (u32 t = 0; t < 2; ++t) {
        // Oldest first, as they were appended.
        EXPECT_EQ(secondRound[t], firstRound[t]) << t;
        for (DvProperty* entry : secondRound[t]) {
            EXPECT_EQ(std::count(firstRound[1 - t].begin(), firstRound[1 - t].end(), entry), 0) << t;
        }
    }
}

// Entries a thread kept of pages that were released since are never handed out again.
TEST(PropertyPool, AThreadDropsTheEntriesItKeptOfReleasedPages) {
    releasePropertyPages();
    RecordingAllocator recorder;
    ScopedAllocatorEntry entry(DvPropertyList::sDTI.category(), &recorder);
    std::latch kept(1);
    std::latch released(1);
    std::vector<const DvProperty*> before;
    std::vector<const DvProperty*> later;
    std::thread keeper;
    {
        // Every entry of the first page in use, so the keeper's come from the page after it.
        DvPropertyList fill;
        while (recorder.calls.empty())
            fill.append(named("fill"));
        keeper = std::thread([&] {
            {
                DvPropertyList onThePage;
                for (u32 i = 0; i < 100; ++i)
                    before.push_back(onThePage.append(named("paged")));
            }
            kept.count_down();
            released.wait();
            DvPropertyList again;
            for (u32 i = 0; i < 100; ++i)
                later.push_back(again.append(named("later")));
        });
        kept.wait();
    }
    releasePropertyPages();
    released.count_down();
    keeper.join();
    // The first page's entries were enough afterwards: no page was made at the freed one's address.
    ASSERT_EQ(recorder.calls.size(), 1u);
    const auto* pageStart = static_cast<const u8*>(recorder.calls[0].result);
    const u8* pageEnd = pageStart + recorder.calls[0].size;
    auto onFreedPage = [&](const DvProperty* p) {
        const auto* address = reinterpret_cast<const u8*>(p);
        return address >= pageStart && address < pageEnd;
    };
    EXPECT_EQ(std::count_if(before.begin(), before.end(), onFreedPage), 100);
    EXPECT_EQ(std::count_if(later.begin(), later.end(), onFreedPage), 0);
}

// A release leaves alone what other threads kept of the first page: they take it again.
TEST(PropertyPool, AReleaseKeepsWhatAThreadHoldsOfTheFirstPage) {
    releasePropertyPages(); // no page after the first from here on
    std::latch kept(1);
    std::latch released(1);
    std::vector<DvProperty*> before;
    std::vector<DvProperty*> after;
    std::thread keeper([&] {
        {
            DvPropertyList list;
            for (u32 i = 0; i < 10; ++i)
                before.push_back(list.append(named("kept")));
        }
        kept.count_down();
        released.wait();
        DvPropertyList again;
        for (u32 i = 0; i < 10; ++i)
            after.push_back(again.append(named("again")));
    });
    kept.wait();
    releasePropertyPages();
    released.count_down();
    keeper.join();
    EXPECT_EQ(after, before);
}

// A list built by a thread-local object's destructor, after the thread gave its entries back.
struct BuildsAListAtItsEnd {
    std::vector<std::string>* out = nullptr;
    ~BuildsAListAtItsEnd() {
        if (!out)
            return;
        DvPropertyList list;
        for (const char* name : {"x", "y", "z"})
            list.append(named(name));
        *out = names(list);
    }
};

TEST(PropertyPool, AListBuiltAsTheThreadEndsIsServed) {
    u64 before = propertyEntriesHandedOut();
    std::vector<std::string> built;
    std::thread thread([&] {
        // Made before the thread's first entry, so destroyed after its entries were given back.
        thread_local BuildsAListAtItsEnd late;
        late.out = &built;
        DvPropertyList early;
        early.append(named("early"));
    });
    thread.join();
    EXPECT_EQ(built, (std::vector<std::string>{"x", "y", "z"}));
    EXPECT_EQ(propertyEntriesHandedOut(), before + 4);
}
