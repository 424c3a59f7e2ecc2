/*
 * Runs tasks in time slices, keeps their jobs in a linked list that owns them, and holds packets
 * in a fixed table or a linked queue. For a listed task cAITask::run either calls the current job
 * through runSlice or, in the waiting mode, only polls the done flag. Once the task is done, run
 * sets the status, calls the completion function and takes the task off the system's list; until
 * then it returns early and the task stays listed. The system pointer can be null, so it is tested
 * before each use.
 */
#include "engine/app/ai/ai_task.h"

#include "engine/app/ai/ai_system.h"
#include "engine/core/reflection/property_list.h"
#include "port/sys/clock.h"

DV_DEFINE_CLASS(cAIObject)
DV_DEFINE_CLASS(cAIResource)
DV_DEFINE_CLASS(cAITaskJobPrim)
DV_DEFINE_CLASS(cAITaskJobPrimList)
DV_DEFINE_CLASS(cAITask)
DV_DEFINE_CLASS(cAIPacket)
DV_DEFINE_CLASS(cAIPacketList)
DV_DEFINE_CLASS(cAIPacketQueue)

// ---- jobs ----

cAITaskJobPrimList::~cAITaskJobPrimList() {
    deleteAll();
}

void cAITaskJobPrimList::deleteAll() {
    for (cAITaskJobPrim* job = mpHead; job;) {
        cAITaskJobPrim* next = job->mpNext;
        delete job;
        job = next;
    }
    mpHead = mpTail = nullptr;
}

void cAITaskJobPrimList::append(cAITaskJobPrim* job) {
    // The last job of a list has a null mpNext as well, so only the comparison with mpTail stops
    // it from being appended twice and linked to itself.
    if (!job || job->mpNext || job == mpTail)
        return;
    job->mpNext = nullptr;
    if (mpTail)
        mpTail->mpNext = job;
    else
        mpHead = job;
    mpTail = job;
}

// ---- tasks ----

cAITask::~cAITask() {
    // The list holds a bare pointer to the task, so the task must be unlinked before its memory
    // goes. Its jobs are deleted afterwards, when mJobs is destroyed.
    if (sAI::spInstance)
        sAI::spInstance->removeTask(this);
}

void cAITask::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    list->append(DvProperty::makeStructural(this, PT::Group, "AI Task", 0x6));
    list->append(DvProperty(this, "mTaskStatus", PT::U32, 0x1, &mTaskStatus));
    list->append(DvProperty(this, "mEnablePerformanceManage", PT::Bool, 0, &mEnablePerformanceManage));
    list->append(DvProperty(this, "mOverloadManageType", PT::U32, 0, &mOverloadManageType));
    list->append(DvProperty(this, "mPerformanceIndicator", PT::F32, 0, &mPerformanceIndicator));
    list->append(DvProperty(this, "mLODLevel", PT::S32, 0, &mLODLevel));
    list->append(DvProperty(this, "mTaskAllowTime", PT::F32, 0x1, &mTaskAllowTime));
    list->append(DvProperty(this, "mpPerformanceInfo", PT::ClassRef, 0x1, &mpPerformanceInfo));
    list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", 0x2));
}

void cAITask::createJob(cAITaskJobPrimList*) {}

u64 cAITask::sliceBudget(u64 frequency, f32 seconds) {
    const double ticks = static_cast<double>(frequency) * static_cast<double>(seconds);
    constexpr double kLimit = 9223372036854775808.0; // 2^63
    // The negated comparison also catches a NaN product, and it keeps values too large for u64
    // away from the cast below. A negative product becomes 0.
    if (!(ticks < kLimit))
        return u64{1} << 63;
    return ticks <= 0.0 ? 0 : static_cast<u64>(ticks);
}

bool cAITask::runSlice() {
    const u64 start = port::performanceCounter();
    const u64 frequency = sAI::spInstance ? sAI::spInstance->mFrequency : port::performanceFrequency();
    const u64 budget = sliceBudget(frequency, mTaskAllowTime);
    if (mDone)
        return true;
    // Without a job that can run, nothing can set the done flag: waiting out the budget (unlimited
    // by default) would hold up the frame.
    if (!mpCurrentJob || !mpCurrentJob->mpContext || !mpCurrentJob->mpFunction)
        return mDone;
    for (;;) {
        mpCurrentJob->mpFunction(mpCurrentJob->mpContext);
        // The time is tested after the call, so a budget of 0 still runs the job once. The call
        // may just have finished the task, hence mDone and not false.
        if (port::performanceCounter() - start >= budget)
            return mDone;
        if (mDone)
            return true;
    }
}

void cAITask::run(void* object, void*) {
    cAITask* task = static_cast<cAITask*>(object);
    if (task->mRunMode == kRunSlices) {
        if (!task->runSlice())
            return;
    } else if (task->mRunMode != kRunWaitDone || !task->mDone) {
        return;
    }
    task->mTaskStatus = kStatusFinished;
    // The task is still listed here and is passed on below, so the completion function must not
    // delete it.
    if (task->mpCompletionContext && task->mpCompletionFunction)
        task->mpCompletionFunction(task->mpCompletionContext);
    if (sAI::spInstance)
        sAI::spInstance->removeTask(task);
}

// ---- packets ----

void cAIPacket::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    list->append(DvProperty(this, "mName", PT::String, 0, &mName));
    list->append(DvProperty(this, "mpNextPacket", PT::ClassRef, 0x2, &mpNextPacket));
    list->append(DvProperty(this, "mpPrevPacket", PT::ClassRef, 0x2, &mpPrevPacket));
}

void cAIPacketList::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    list->append(DvProperty(this, "mNumberOfPacket", PT::U32, 0, &mNumberOfPacket));
    list->append(DvProperty(this, "mpList", PT::ClassRef, 0x20, mpList, kCapacity));
}

bool cAIPacketList::add(cAIPacket* packet) {
    if (!packet || mNumberOfPacket >= kCapacity)
        return false;
    mpList[mNumberOfPacket++] = packet;
    return true;
}

void cAIPacketQueue::push(cAIPacket* packet) {
    // A packet that is alone in this queue has two null links, so only the comparison with mpHead
    // refuses it the second time.
    if (!packet || packet->mpNextPacket || packet->mpPrevPacket || packet == mpHead)
        return;
    packet->mpNextPacket = mpHead;
    if (mpHead)
        mpHead->mpPrevPacket = packet;
    mpHead = packet;
    ++mCount;
}

void cAIPacketQueue::clear() {
    for (cAIPacket* packet = mpHead; packet;) {
        // Read first, because both branches below destroy the link to the rest of the queue.
        cAIPacket* next = packet->mpNextPacket;
        if (mOwnsPackets) {
            delete packet;
        } else {
            packet->mpNextPacket = nullptr;
            packet->mpPrevPacket = nullptr;
        }
        packet = next;
    }
    mCount = 0;
    mpHead = nullptr;
}
