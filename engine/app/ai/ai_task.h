#pragma once

// The AI building blocks: the common bases, tasks that run in time slices as jobs of the main
// system, their job primitives, and named packets with their containers.

#include "engine/core/classes/object.h"
#include "engine/core/reflection/property.h"
#include "engine/core/text/dv_string.h"

#include <limits>

// A function called with its context as the object (the context is the function's `this`).
using AIContextFunction = void (*)(void* context);

class cAIObject : public DvObject {
    DV_DECLARE_CLASS(cAIObject)
public:
    cAIObject() = default;
};

class cAIResource : public DvObject {
    DV_DECLARE_CLASS(cAIResource)
public:
    cAIResource() = default;
};

class cAITaskJobPrim : public cAIObject {
    DV_DECLARE_CLASS(cAITaskJobPrim)
public:
    cAITaskJobPrim() = default;
    cAITaskJobPrim(void* context, AIContextFunction function) : mpContext(context), mpFunction(function) {}

    u32 mReserved[2] = {};
    void* mpContext = nullptr;
    AIContextFunction mpFunction = nullptr;
    cAITaskJobPrim* mpNext = nullptr;
};

class cAITaskJobPrimList : public cAIObject {
    DV_DECLARE_CLASS(cAITaskJobPrimList)
public:
    cAITaskJobPrimList() = default;
    // Deletes every job of the list.
    ~cAITaskJobPrimList() override;
    cAITaskJobPrimList(const cAITaskJobPrimList&) = delete;
    cAITaskJobPrimList& operator=(const cAITaskJobPrimList&) = delete;

    // Nothing for a null job or one that already has a next job (it may be in another list).
    void append(cAITaskJobPrim* job);
    void deleteAll();

    cAITaskJobPrim* mpHead = nullptr;
    cAITaskJobPrim* mpTail = nullptr;
};

class cAITask : public cAIObject {
    DV_DECLARE_CLASS(cAITask)
public:
    static constexpr u32 kStatusFinished = 3;
    static constexpr u32 kRunSlices = 0;
    static constexpr u32 kRunWaitDone = 1;

    cAITask() = default;
    // Leaves the AI system's task list and deletes the task's own jobs.
    ~cAITask() override;
    cAITask(const cAITask&) = delete;
    cAITask& operator=(const cAITask&) = delete;

    void registerProperties(DvPropertyList* list) override;
    // Appends the task's job to `jobs`; nothing in the base.
    virtual void createJob(cAITaskJobPrimList* jobs);

    // Runs the current job for at most the budget; true when the task is done.
    bool runSlice();
    // The job body the AI system queues (call form 0; `task` is the cAITask).
    static void run(void* task, void* threadArgument);
    void finish() { mDone = true; }

    // The budget of one slice in counter ticks for `frequency` ticks a second; a product beyond
    // the signed 64-bit range gives 2^63 (unlimited in practice).
    static u64 sliceBudget(u64 frequency, f32 seconds);

    // Makes the task's first own job current (createJob's, say); null when it has none.
    void useOwnJobs() { mpCurrentJob = mJobs.mpHead; }

    u32 mResult = 0;
    cAITaskJobPrimList mJobs;
    cAITaskJobPrim* mpCurrentJob = nullptr;
    u32 mTaskStatus = 0;
    bool mDone = false;
    bool mEnablePerformanceManage = false;
    u32 mOverloadManageType = 0;
    f32 mPerformanceIndicator = 1.0f;
    f32 mTaskAllowTime = std::numeric_limits<f32>::max();
    cAITask* mpPrevTask = nullptr;
    cAITask* mpNextTask = nullptr;
    bool mListed = false;
    u32 mRunMode = kRunSlices;
    void* mpCompletionContext = nullptr;
    AIContextFunction mpCompletionFunction = nullptr;
    s32 mLODLevel = -1;
    DvObject* mpPerformanceInfo = nullptr;
};

class cAIPacket : public cAIObject {
    DV_DECLARE_CLASS(cAIPacket)
public:
    cAIPacket() : mName("none") {}
    void registerProperties(DvPropertyList* list) override;

    cAIPacket* mpNextPacket = nullptr;
    cAIPacket* mpPrevPacket = nullptr;
    DvString mName;
    DvProperty mValue; // empty default
};

class cAIPacketList : public cAIObject {
    DV_DECLARE_CLASS(cAIPacketList)
public:
    static constexpr u32 kCapacity = 32;
    cAIPacketList() = default;
    void registerProperties(DvPropertyList* list) override;

    // False when the list is full or the packet is null.
    bool add(cAIPacket* packet);

    u32 mNumberOfPacket = 0;
    // Cleared: the serializer walks every slot.
    cAIPacket* mpList[kCapacity] = {};
};

class cAIPacketQueue : public cAIObject {
    DV_DECLARE_CLASS(cAIPacketQueue)
public:
    cAIPacketQueue() = default;
    explicit cAIPacketQueue(bool ownsPackets) : mOwnsPackets(ownsPackets) {}
    ~cAIPacketQueue() override { clear(); }
    cAIPacketQueue(const cAIPacketQueue&) = delete;
    cAIPacketQueue& operator=(const cAIPacketQueue&) = delete;

    // Links the packet in front of the head; nothing for null or a packet already linked.
    void push(cAIPacket* packet);
    // Deletes owned packets, unlinks the others.
    void clear();

    cAIPacket* mpHead = nullptr;
    u32 mCount = 0;
    bool mOwnsPackets = false;
};
