/*
 * Tests the AI code with GoogleTest: task slices, job lists, packets, services, performance
 * records, the settings resource, graph search and the quad tree. Tests that need the AI system
 * use a fixture that registers the test classes, then builds fake main services and the system,
 * and drive it through move(). The search tests call step() until it gives a result and check path
 * and cost, on seeded grids against a plain Dijkstra; one test runs the search as a task job
 * instead. Objects on the stack stand for things the tested code must not delete, and leaked or
 * doubly owned ones are provoked on purpose.
 */
#include "engine/app/ai/ai_graph.h"
#include "engine/app/ai/ai_system.h"

#include "engine/app/tests/app_test_support.h"
#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/object_serializer.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "port/sys/clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <queue>
#include <random>
#include <string>
#include <vector>

namespace {

// A task class that is abstract and a creatable one below it.
class tAIAbstractTask : public cAITask {
    DV_DECLARE_ABSTRACT_CLASS(tAIAbstractTask)
};
class tAIConcreteTask : public tAIAbstractTask {
    DV_DECLARE_CLASS(tAIConcreteTask)
public:
    tAIConcreteTask() = default;
};
// Counts the calls that reach it, so a test can tell which services the system's move() and
// reset() go through to.
class tAICountingService : public cAIService {
    DV_DECLARE_CLASS(tAICountingService)
public:
    tAICountingService() = default;
    void move() override { ++mMoves; }
    void reset() override { ++mResets; }
    int mMoves = 0;
    int mResets = 0;
};
DV_DEFINE_ABSTRACT_CLASS(tAIAbstractTask)
DV_DEFINE_CLASS(tAIConcreteTask)
DV_DEFINE_CLASS(tAICountingService)

void registerAITestClasses() {
    // The fixture is built anew for each test, but the classes may be registered only once in the
    // process.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    // The flag marks the class as one that cannot be created; the performance record test expects
    // no record for it.
    registerClass<tAIAbstractTask>("tAIAbstractTask", &cAITask::sDTI, DvDTI::kFlagNotCreatable);
    registerClass<tAIConcreteTask>("tAIConcreteTask", &tAIAbstractTask::sDTI);
    registerClass<tAICountingService>("tAICountingService", &cAIService::sDTI);
}

// A job function that counts its calls and marks the task done after `doneAfter` of them.
struct AICountingJob {
    cAITask* task = nullptr;
    int calls = 0;
    int doneAfter = 1;
    static void call(void* context) {
        AICountingJob* job = static_cast<AICountingJob*>(context);
        // The count goes up before the test, so doneAfter = 3 finishes the task during the third
        // call. With a null task the job only counts.
        if (++job->calls >= job->doneAfter && job->task)
            job->task->finish();
    }
};

struct AICompletion {
    int calls = 0;
    static void call(void* context) { ++static_cast<AICompletion*>(context)->calls; }
};

// Puts the registration into a constructor so that it can be a fixture member: members are built
// in declaration order, while the body of a fixture constructor would run after the system was
// made.
struct AITestClassesRegistered {
    AITestClassesRegistered() { registerAITestClasses(); }
};

class AITaskTest : public testing::Test {
protected:
    AITestClassesRegistered mRegistered; // before the system counts the task classes
    // Declared before the system, so it is built earlier and destroyed later, and the system has
    // its services for its whole life.
    FakeMainServices mServices;
    sAI mSystem;
};

TEST_F(AITaskTest, FinishedTaskRunsItsCompletionAndLeavesTheList) {
    cAITask task;
    AICompletion completion;
    task.mpCompletionContext = &completion;
    task.mpCompletionFunction = &AICompletion::call;
    mSystem.addTask(&task);
    task.finish();
    // The task has no job, yet one move() completes it: the done flag is already set, and runSlice
    // tests it before it looks for a job.
    mSystem.move();
    EXPECT_EQ(task.mTaskStatus, cAITask::kStatusFinished);
    EXPECT_EQ(completion.calls, 1);
    EXPECT_FALSE(task.mListed);
    EXPECT_EQ(mSystem.getFirstTask(), nullptr);
}

TEST_F(AITaskTest, ZeroBudgetRunsTheJobOncePerSlice) {
    cAITask task;
    AICountingJob job{&task, 0, 3};
    cAITaskJobPrim prim(&job, &AICountingJob::call);
    task.mpCurrentJob = &prim;
    // Any elapsed time, even 0 ticks, reaches a budget of 0, so the loop in runSlice ends after
    // one call.
    task.mTaskAllowTime = 0.0f;
    mSystem.addTask(&task);
    mSystem.move();
    EXPECT_EQ(job.calls, 1);
    EXPECT_TRUE(task.mListed);
    mSystem.move();
    // This third move() makes the third call, which sets the done flag. The slice ends on the
    // budget test but returns that flag, so the task finishes in the same frame and not one later.
    mSystem.move();
    EXPECT_EQ(job.calls, 3);
    EXPECT_FALSE(task.mListed);
    EXPECT_EQ(task.mTaskStatus, cAITask::kStatusFinished);
}

TEST_F(AITaskTest, UnlimitedBudgetRunsUntilDone) {
    cAITask task;
    AICountingJob job{&task, 0, 50};
    cAITaskJobPrim prim(&job, &AICountingJob::call);
    task.mpCurrentJob = &prim;
    // The default allowed time gives a budget of 2^63 ticks, so the loop ends through the done
    // flag, set by call 50. The slice is run directly, without the task being listed.
    EXPECT_TRUE(task.runSlice());
    EXPECT_EQ(job.calls, 50);
}

TEST_F(AITaskTest, SliceWithoutRunnableJobReturnsAtOnce) {
    cAITask task; // default budget: unlimited
    EXPECT_FALSE(task.runSlice());
    cAITaskJobPrim noFunction(&task, nullptr);
    task.mpCurrentJob = &noFunction;
    EXPECT_FALSE(task.runSlice());
    // In this mode the job is not called at all; run only looks at the done flag. The first move()
    // therefore leaves the task listed, and the one after finish() removes it.
    task.mRunMode = cAITask::kRunWaitDone;
    mSystem.addTask(&task);
    mSystem.move();
    EXPECT_TRUE(task.mListed);
    task.finish();
    mSystem.move();
    EXPECT_FALSE(task.mListed);
}

TEST(AISliceBudgetTest, SecondsBecomeTicks) {
    EXPECT_EQ(cAITask::sliceBudget(1000000, 0.5f), 500000u);
    EXPECT_EQ(cAITask::sliceBudget(1000000, 0.0f), 0u);
    // The product is about 3.4e47, far beyond 2^63, so the result is the limit.
    EXPECT_EQ(cAITask::sliceBudget(1000000000, std::numeric_limits<f32>::max()), u64{1} << 63);
}

TEST(AIJobListTest, AppendRefusesAJobThatIsLinkedAlready) {
    cAITaskJobPrimList first;
    cAITaskJobPrimList second;
    cAITaskJobPrim* a = new cAITaskJobPrim();
    cAITaskJobPrim* b = new cAITaskJobPrim();
    first.append(a);
    first.append(b);
    // Both lists delete their jobs when they are destroyed. If the second took this one as well,
    // it would be deleted twice at the end of the test.
    second.append(a); // a->mpNext is b
    EXPECT_EQ(second.mpHead, nullptr);
    EXPECT_EQ(first.mpHead, a);
    EXPECT_EQ(first.mpTail, b);
    EXPECT_EQ(a->mpNext, b);
    first.append(nullptr);
    EXPECT_EQ(first.mpTail, b);
}

TEST(AIPacketTest, QueueClearDeletesOwnedPacketsAndUnlinksOthers) {
    cAIPacket a;
    cAIPacket b;
    {
        cAIPacketQueue queue(false);
        queue.push(&a);
        // Packets go in at the front: b is now the head, b's next is a and a's previous is b.
        // After clear() all of these links must be null again, as the packets live on the stack
        // and outlast the queue.
        queue.push(&b);
        EXPECT_EQ(queue.mCount, 2u);
        queue.clear();
        EXPECT_EQ(queue.mCount, 0u);
        EXPECT_EQ(queue.mpHead, nullptr);
    }
    EXPECT_EQ(a.mpNextPacket, nullptr);
    EXPECT_EQ(b.mpNextPacket, nullptr);
    EXPECT_EQ(a.mpPrevPacket, nullptr);
    EXPECT_STREQ(a.mName.text(), "none");
    cAIPacketQueue owning(true);
    owning.push(new cAIPacket());
    owning.push(new cAIPacket()); // freed by the destructor (the sanitizer build sees a leak)
}

TEST(AIPacketTest, PacketListSlotsStartNullAndRefuseAFullList) {
    cAIPacketList list;
    for (cAIPacket* slot : list.mpList)
        EXPECT_EQ(slot, nullptr);
    // One packet fills all 32 slots, because add() does not look for duplicates. The list does not
    // delete its packets either, so one on the stack will do.
    cAIPacket packet;
    for (u32 i = 0; i < cAIPacketList::kCapacity; ++i)
        EXPECT_TRUE(list.add(&packet));
    EXPECT_FALSE(list.add(&packet));
    EXPECT_EQ(list.mNumberOfPacket, cAIPacketList::kCapacity);
}

TEST_F(AITaskTest, MoveWithNothingRunsTheJobRunnerOnce) {
    mSystem.move();
    ASSERT_EQ(mServices.mRunForms.size(), 1u);
    // Even without tasks the runner is started once, with call form 0, the form cAITask::run is
    // written for, and it finds no job.
    EXPECT_EQ(mServices.mRunForms[0], 0u);
    EXPECT_EQ(mServices.mJobsRun, 0u);
}

TEST_F(AITaskTest, ServicesAreAddedOncePerClassAndName) {
    auto* a = new tAICountingService();
    auto* b = new tAICountingService();
    auto* c = new tAICountingService();
    mSystem.addService(a, "one");
    mSystem.addService(b, "one");
    mSystem.addService(c, "two");
    EXPECT_EQ(mSystem.getServiceCount(), 2u);
    // A service is found through its base class too, so here the name alone tells the two listed
    // services apart.
    EXPECT_EQ(mSystem.findService(&cAIService::sDTI, "two"), c);
    // A null name matches any name, so the service listed first is returned.
    EXPECT_EQ(mSystem.findService(&tAICountingService::sDTI, nullptr), a);
    // The ID is the CRC of the class name and the service name joined by a hyphen, so it changes
    // when either name does.
    EXPECT_EQ(a->mID, crc32Update("tAICountingService-one", 0xFFFFFFFFu));
    delete b;                                           // refused, still the caller's
    mSystem.createService("tAICountingService", "one"); // a duplicate: made and deleted again
    // Without a name, a listed service of this class under any name counts as a duplicate, so
    // nothing is added.
    mSystem.createService("tAICountingService", nullptr);
    EXPECT_EQ(mSystem.getServiceCount(), 2u);
    mSystem.createService("tAICountingService", "three");
    EXPECT_EQ(mSystem.getServiceCount(), 3u);

    // The two flags hold a service back for different reasons: the first at all times, the second
    // only while the main system is stopped. So neither moves in the first frame, and c moves in
    // the next.
    a->mFlags = cAIService::kFlagNeverMoved;
    c->mFlags = cAIService::kFlagStopWithMain;
    mServices.mStopped = true;
    mSystem.move();
    EXPECT_EQ(a->mMoves, 0);
    EXPECT_EQ(c->mMoves, 0);
    mServices.mStopped = false;
    mSystem.move();
    EXPECT_EQ(c->mMoves, 1);
    // The flag against moving does not keep a service from being reset.
    mSystem.reset();
    EXPECT_EQ(a->mResets, 1);
}

TEST_F(AITaskTest, CreateServiceDeletesAnObjectThatIsNoService) {
    mSystem.createService("cAIPacket", "x"); // created, no service: deleted (a leak otherwise)
    // No object comes from an unknown class name, so there is nothing to add and nothing to
    // delete.
    mSystem.createService("noSuchClass", "x");
    EXPECT_EQ(mSystem.getServiceCount(), 0u);
}

TEST_F(AITaskTest, PerformanceRecordsForCreatableTaskClassesOnly) {
    std::vector<const DvDTI*> classes;
    for (u32 i = 0; i < mSystem.getPerformanceRecordCount(); ++i)
        classes.push_back(mSystem.getPerformanceRecord(i)->mpClass);
    auto has = [&](const DvDTI* dti) {
        return std::find(classes.begin(), classes.end(), dti) != classes.end();
    };
    // The base task class gets no record of its own, nor does the abstract one; the concrete class
    // below them does.
    EXPECT_FALSE(has(&cAITask::sDTI));
    EXPECT_FALSE(has(&tAIAbstractTask::sDTI));
    EXPECT_TRUE(has(&tAIConcreteTask::sDTI));
    EXPECT_TRUE(has(&cAIAStar::sDTI));
    EXPECT_TRUE(has(&cAIQuadTree::sDTI));
    // A record starts with type 1, while tasks and the entries of the settings resource start with
    // 0.
    EXPECT_EQ(mSystem.getPerformanceRecord(0)->mOverloadManageType, 1u);
    // The count itself is the first index out of range and must give null, not a pointer past the
    // array.
    EXPECT_EQ(mSystem.getPerformanceRecord(mSystem.getPerformanceRecordCount()), nullptr);
    EXPECT_EQ(mSystem.mFrequency, port::performanceFrequency());
}

TEST(AIResourceTest, LoadsASettingsFileTheSerializerWrote) {
    rAI source;
    source.mTaskPerformanceIndicator = 0.25f;
    // This only makes two null slots. The loop fills them, and the resource owns the entries from
    // then on and deletes them in its destructor.
    source.resizeEntries(2);
    for (u32 i = 0; i < 2; ++i) {
        auto* entry = new rAI::TaskPerformanceInfo();
        entry->mDTIName.assign(i == 0 ? "cAIAStar" : "cAIQuadTree");
        entry->mAllowTime = 0.001f * static_cast<f32>(i + 1);
        entry->mOverloadManageType = 4 + i;
        // The entries get different numbers of LODs, one and two, so a reader that mixed up the
        // counts would show. The values are 0.5 for the first and 0.5 and 1.5 for the second.
        entry->resizeLODs(i + 1);
        for (u32 k = 0; k <= i; ++k) {
            entry->mppLOD[k] = new rAI::TaskPerformanceInfo::LOD();
            entry->mppLOD[k]->mPerformanceIndicator = 0.5f + static_cast<f32>(k);
        }
        source.mppEntries[i] = entry;
    }
    DvMemoryStream written;
    ObjectSerializer writer(65536);
    ASSERT_TRUE(writer.saveBinary(&written, 1, &source, 0, nullptr));
    // The written length is passed on, so the reader sees just the bytes the serializer produced.
    DvMemoryStream stream(written.getBuffer(), written.tell(), DvMemoryStream::kModeReadable);

    rAI loaded;
    EXPECT_STREQ(loaded.getExt(), "ais");
    EXPECT_EQ(loaded.mAttr, 0x12u);
    ASSERT_TRUE(loaded.load(&stream));
    EXPECT_FLOAT_EQ(loaded.mTaskPerformanceIndicator, 0.25f);
    ASSERT_EQ(loaded.mEntryCount, 2u);
    for (u32 i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        rAI::TaskPerformanceInfo* entry = loaded.mppEntries[i];
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->mDTIName.text(), i == 0 ? "cAIAStar" : "cAIQuadTree");
        EXPECT_FLOAT_EQ(entry->mAllowTime, 0.001f * static_cast<f32>(i + 1));
        EXPECT_EQ(entry->mOverloadManageType, 4 + i);
        ASSERT_EQ(entry->mLODCount, i + 1);
        // Index i is the last LOD of entry i, so for entry 1 this checks the second one, with 1.5.
        EXPECT_FLOAT_EQ(entry->mppLOD[i]->mPerformanceIndicator, 0.5f + static_cast<f32>(i));
    }
    loaded.unload();
    EXPECT_EQ(loaded.mEntryCount, 0u);
}

// A file with more entries than the count it gives: the table takes the first ones, and what the
// read made for the others is freed with the read instead of belonging to nobody.
TEST(AIResourceTest, EntriesPastTheCountAreNotLeft) {
    const std::string entry = "<classref type=\"rAI::TaskPerformanceInfo\"><string name=\"mDTIName\" "
                              "value=\"cAIAStar\"/></classref>";
    // The count says 1 but three entries follow, so two of them have no slot in the table.
    const std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<class name=\"x\" type=\"rAI\">"
                             "<array name=\"mpTaskPerformanceInfoList\" type=\"classref\" count=\"1\">" +
                             entry + entry + entry + "</array></class>\r\n";
    DvAllocator* allocator = getClassAllocator(&rAI::TaskPerformanceInfo::sDTI);
    // Taken before anything is read. The inner block destroys the reader and the resource before
    // the comparison at the end, so a higher value there means that an entry was never deleted.
    const u32 used = allocator->usedSize();
    {
        rAI loaded;
        DvMemoryStream stream(const_cast<char*>(text.data()), static_cast<u32>(text.size()),
                              DvMemoryStream::kModeReadable);
        ObjectSerializer reader(65536);
        ASSERT_EQ(reader.loadXml(&stream, "x", &loaded, 0, false), &loaded);
        ASSERT_EQ(loaded.mEntryCount, 1u);
        ASSERT_NE(loaded.mppEntries[0], nullptr);
        EXPECT_STREQ(loaded.mppEntries[0]->mDTIName.text(), "cAIAStar");
    }
    EXPECT_EQ(allocator->usedSize(), used);
}

// ---- search ----

// Heuristics and filters over node indexes kept in the test.
struct AISearchFixture {
    std::vector<f32> h;
    static f32 heuristic(void* context, DvObject*, DvObject* candidate) {
        auto* self = static_cast<AISearchFixture*>(context);
        // Undoes the tag that aiTagNodes sets: the pointer value 2 stands for node 1 and gives
        // h[1].
        return self->h[reinterpret_cast<uintptr_t>(candidate) - 1];
    }
};

// Node i's user object stands for i + 1 (never dereferenced: the graph owns no objects).
void aiTagNodes(cAIAStar& search) {
    // The 1 is added so that node 0 does not get a null object.
    for (u32 i = 0; i < search.getNodeCount(); ++i)
        search.getNode(i)->mpObject = reinterpret_cast<DvObject*>(static_cast<uintptr_t>(i + 1));
}

// Steps the search until it gives a result. The limit keeps a search that never ends from hanging
// the test; the caller then gets kInProgress, which fails its check.
u32 aiRunSearch(cAIAStar& search, u32 limit = 10000) {
    u32 result = cAIAStar::kInProgress;
    for (u32 i = 0; i < limit && result == cAIAStar::kInProgress; ++i)
        result = search.step();
    return result;
}

TEST(AIOpenListTest, EqualKeysLeaveInTheOrderTheyCame) {
    cAIAStar::OpenList list;
    list.reserve(4);
    cAIAStar::Record a, b, c, d;
    // The keys 5, 3, 5, 3 must end up as c, a, d, b from index 0. Records are taken from the end,
    // so they leave as b, d, a, c: the smaller key first, and equal keys by age.
    a.mKey = 5;
    b.mKey = 3;
    c.mKey = 5;
    d.mKey = 3;
    for (cAIAStar::Record* r : {&a, &b, &c, &d})
        EXPECT_TRUE(list.insert(r));
    cAIAStar::Record e;
    EXPECT_FALSE(list.insert(&e)); // no room: refused, nothing written past the end
    // Taken from the end: smallest key first, then the one inserted first.
    EXPECT_EQ(list.at(3), &b);
    EXPECT_EQ(list.at(2), &d);
    EXPECT_EQ(list.at(1), &a);
    EXPECT_EQ(list.at(0), &c);
}

TEST(AIStarTest, StartThatIsTheGoalGivesAOneEntryPath) {
    cAIAStar search;
    search.createNodes(2);
    search.addLink(0, 1, 1.0f);
    ASSERT_TRUE(search.startSearch(search.getNode(0), search.getNode(0)));
    // One step is enough, since the start is recognised as the goal when it is taken. The path
    // then holds the start alone and no link cost is added.
    EXPECT_EQ(search.step(), cAIAStar::kFound);
    ASSERT_EQ(search.getPath().size(), 1u);
    EXPECT_EQ(search.getPath()[0].mpNode, search.getNode(0));
    EXPECT_FLOAT_EQ(search.getPathCost(), 0.0f);
}

TEST(AIStarTest, HeuristicAboveTheSecurityCostAbortsWhenTaken) {
    cAIAStar search;
    search.createNodes(3);
    aiTagNodes(search);
    search.addLink(0, 1, 1.0f);
    search.addLink(1, 2, 1.0f);
    // Node 1 is the only way from 0 to 2, so its estimate of 250 cannot be avoided by another
    // route.
    AISearchFixture fx{{0.0f, 250.0f, 0.0f}};
    search.setHeuristic(&fx, &AISearchFixture::heuristic);
    ASSERT_TRUE(search.startSearch(search.getNode(0), search.getNode(2)));
    EXPECT_EQ(search.step(), cAIAStar::kInProgress); // node 1 is still opened
    EXPECT_EQ(search.getState(search.getNode(1)), 1u);
    EXPECT_EQ(search.step(), cAIAStar::kAborted);
    // A further step after the abort reports that there is no path; it neither repeats the abort
    // nor carries on.
    EXPECT_EQ(search.step(), cAIAStar::kNoPath);
    EXPECT_TRUE(search.getPath().empty());
}

TEST(AIStarTest, ClosedNodeIsNeverReopened) {
    // 1 is closed (key 2) before 2 (key 1 + 5) offers a cheaper way to it.
    cAIAStar search;
    search.createNodes(4);
    aiTagNodes(search);
    search.addLink(0, 1, 2.0f);
    search.addLink(0, 2, 1.0f);
    search.addLink(2, 1, 0.0f);
    search.addLink(1, 3, 10.0f);
    // The estimate of 5 for node 2 is below its true remaining cost of 10, but it drops by 5 over
    // the free link to node 1. Only such an uneven estimate lets a node be closed before its
    // cheapest way is known.
    AISearchFixture fx{{0.0f, 0.0f, 5.0f, 0.0f}};
    search.setHeuristic(&fx, &AISearchFixture::heuristic);
    ASSERT_TRUE(search.startSearch(search.getNode(0), search.getNode(3)));
    EXPECT_EQ(aiRunSearch(search), cAIAStar::kFound);
    // This is 2 + 10 over node 1 directly. Reopening node 1 through node 2 would give 1 + 0 + 10 =
    // 11, so the value shows that closed nodes stay closed.
    EXPECT_FLOAT_EQ(search.getPathCost(), 12.0f);
    ASSERT_EQ(search.getPath().size(), 3u);
    EXPECT_EQ(search.getPath()[1].mpNode, search.getNode(1));
    EXPECT_EQ(search.getPath()[2].mpNode, search.getNode(0));
}

TEST(AIStarTest, ImprovedOpenRecordMovesToItsNewPlace) {
    // After 1 is expanded, 2 costs 2 and the goal 3; kept in place, 2 would wait behind the goal.
    cAIAStar search;
    search.createNodes(4);
    search.addLink(0, 1, 1.0f);
    search.addLink(0, 2, 5.0f);
    search.addLink(0, 3, 3.0f);
    search.addLink(1, 2, 1.0f);
    // The way over all four nodes costs 1 + 1 + 0.5 = 2.5 and beats the direct link of 3, but only
    // if node 2 is taken before the goal.
    cAIGraph::Link* last = search.addLink(2, 3, 0.5f);
    ASSERT_TRUE(search.startSearch(search.getNode(0), search.getNode(3)));
    EXPECT_EQ(aiRunSearch(search), cAIAStar::kFound);
    EXPECT_FLOAT_EQ(search.getPathCost(), 2.5f);
    ASSERT_EQ(search.getPath().size(), 4u);
    EXPECT_EQ(search.getPath()[0].mpNode, search.getNode(3));
    // The path runs from the goal back to the start. Each end is checked: the goal carries the
    // data of the link that led to it, and the start, which no link led to, carries null.
    EXPECT_EQ(search.getPath()[0].mpLinkData, last->mData);
    EXPECT_EQ(search.getPath()[3].mpNode, search.getNode(0));
    EXPECT_EQ(search.getPath()[3].mpLinkData, nullptr);
}

TEST(AIStarTest, DisabledLinksAndFiltersAreNotFollowed) {
    cAIAStar search;
    search.createNodes(3);
    aiTagNodes(search);
    search.addLink(0, 2, 1.0f)->mEnabled = false;
    search.addLink(0, 1, 1.0f);
    search.addLink(1, 2, 1.0f);
    struct Refuse {
        static bool node(void*, DvObject* candidate, DvObject*) {
            // The tag 2 belongs to node 1, not node 2. Refusing it closes the detour, and the
            // direct link is disabled, so the goal cannot be reached.
            return candidate != reinterpret_cast<DvObject*>(2);
        }
    };
    // The filter does not read its context, so the address of a dummy is enough.
    int context = 0;
    search.setNodeFilter(&context, &Refuse::node);
    ASSERT_TRUE(search.startSearch(search.getNode(0), search.getNode(2)));
    EXPECT_EQ(aiRunSearch(search), cAIAStar::kNoPath);
}

// Dijkstra over the same links, as the reference.
f32 aiDijkstra(const std::vector<std::vector<std::pair<u32, f32>>>& edges, u32 start, u32 goal) {
    std::vector<f32> dist(edges.size(), std::numeric_limits<f32>::infinity());
    using Item = std::pair<f32, u32>;
    // With std::greater the smallest pair is on top, and the distance comes first in the pair so
    // that it decides the order.
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
    dist[start] = 0.0f;
    queue.push({0.0f, start});
    while (!queue.empty()) {
        auto [d, n] = queue.top();
        queue.pop();
        // An improved node is pushed again and its older entry stays in the queue. That entry has
        // a larger distance than the one now stored, so it is skipped here.
        if (d > dist[n])
            continue;
        for (auto [m, cost] : edges[n])
            if (d + cost < dist[m]) {
                dist[m] = d + cost;
                queue.push({dist[m], m});
            }
    }
    // Still infinity when no way leads to the goal; the grid test takes that as the sign to expect
    // kNoPath.
    return dist[goal];
}

TEST(AIStarTest, CostEqualsDijkstraOnSeededGrids) {
    for (u32 seed : {1u, 7u, 42u, 1234u}) {
        SCOPED_TRACE(seed);
        // The engine gives the same numbers for a seed on every platform, so a failure can be
        // repeated from the seed in the trace.
        std::mt19937 random(seed);
        constexpr u32 kSide = 8;
        cAIAStar search;
        search.createNodes(kSide * kSide);
        aiTagNodes(search);
        std::vector<std::vector<std::pair<u32, f32>>> edges(kSide * kSide);
        for (u32 y = 0; y < kSide; ++y)
            for (u32 x = 0; x < kSide; ++x) {
                const u32 n = y * kSide + x;
                // At the edge of the grid the node itself takes the place of the missing
                // neighbour, and the loop below skips it.
                const u32 neighbours[4] = {x + 1 < kSide ? n + 1 : n, x > 0 ? n - 1 : n,
                                           y + 1 < kSide ? n + kSide : n, y > 0 ? n - kSide : n};
                for (u32 m : neighbours) {
                    // About one link in five is left out, so a goal may be out of reach. Each
                    // direction is drawn by itself: the way back can be missing or have another
                    // cost.
                    if (m == n || random() % 5 == 0)
                        continue;
                    const f32 cost = static_cast<f32>(1 + random() % 9);
                    search.addLink(n, m, cost);
                    edges[n].push_back({m, cost});
                }
            }
        // Manhattan distance: admissible with costs of at least 1.
        AISearchFixture fx;
        const u32 goal = kSide * kSide - 1;
        // Node 0 gets 7 + 7 = 14 and the goal 0. A link changes the estimate by 1 and costs at
        // least 1, so no closed node could be improved later and the cost must equal the
        // reference.
        for (u32 n = 0; n < kSide * kSide; ++n)
            fx.h.push_back(static_cast<f32>((kSide - 1 - n % kSide) + (kSide - 1 - n / kSide)));
        search.setHeuristic(&fx, &AISearchFixture::heuristic);
        ASSERT_TRUE(search.startSearch(search.getNode(0), search.getNode(goal)));
        const f32 reference = aiDijkstra(edges, 0, goal);
        const u32 result = aiRunSearch(search);
        if (reference == std::numeric_limits<f32>::infinity()) {
            EXPECT_EQ(result, cAIAStar::kNoPath);
        } else {
            ASSERT_EQ(result, cAIAStar::kFound);
            EXPECT_FLOAT_EQ(search.getPathCost(), reference);
        }
    }
}

TEST_F(AITaskTest, SearchRunsAsATaskJob) {
    cAIAStar search;
    search.createNodes(3);
    search.addLink(0, 1, 1.0f);
    search.addLink(1, 2, 1.0f);
    search.createJob(&search.mJobs);
    // Must follow createJob(): it takes the head of the job list, which would still be null
    // before.
    search.useOwnJobs();
    ASSERT_NE(search.mpCurrentJob, nullptr);
    ASSERT_TRUE(search.startSearch(search.getNode(0), search.getNode(2)));
    mSystem.addTask(&search);
    // A single frame completes the search, because the allowed time is left at its unlimited
    // default and the job is called again until the task is done.
    mSystem.move();
    EXPECT_EQ(search.mResult, cAIAStar::kFound);
    EXPECT_EQ(search.mTaskStatus, cAITask::kStatusFinished);
    EXPECT_FALSE(search.mListed);
    EXPECT_EQ(search.getPath().size(), 3u);
}

TEST(AIQuadTreeTest, BuildMakesEveryLevelsCells) {
    struct Case {
        u32 levels;
        u32 cells;
        u32 perSide;
    };
    // Each level has four times the cells of the one above and twice as many per side: three
    // levels give 1 + 4 + 16 = 21 cells and 4 per side, four give 85 and 8. No levels means no
    // cells.
    for (const Case& c : {Case{0, 0, 0}, Case{1, 1, 1}, Case{3, 21, 4}, Case{4, 85, 8}}) {
        SCOPED_TRACE(c.levels);
        cAIQuadTree tree;
        tree.build(Vector3{-1, -2, -3, 0}, Vector3{1, 2, 3, 0}, c.levels, 7);
        EXPECT_EQ(tree.getCellCount(), c.cells);
        EXPECT_EQ(tree.getCellsPerSide(), c.perSide);
        EXPECT_EQ(tree.getCell(0) != nullptr, c.cells != 0);
        Vector3 min, max;
        // The bounds must be kept for each case, even the one without cells.
        tree.getBounds(&min, &max);
        EXPECT_FLOAT_EQ(min.y, -2.0f);
        EXPECT_FLOAT_EQ(max.z, 3.0f);
        tree.build(Vector3{}, Vector3{}, c.levels, 0); // built again: the old cells go
        EXPECT_EQ(tree.getCellCount(), c.cells);
    }
}

} // namespace
