#pragma once

// The AI system: its services, moved once a frame, its running tasks, handed to the main system's
// job runner once a frame, and one performance record per creatable task class. rAI ("ais")
// stores such settings in the binary object format.

#include "engine/app/ai/ai_task.h"
#include "engine/app/resource/resource.h"
#include "engine/app/shell/system.h"
#include "port/sys/sync.h"

class cAIService : public cAIObject {
    DV_DECLARE_CLASS(cAIService)
public:
    static constexpr u32 kFlagNeverMoved = 1u << 0;
    static constexpr u32 kFlagStopWithMain = 1u << 1;

    cAIService() = default;
    void registerProperties(DvPropertyList* list) override;
    virtual void reset() {}
    virtual void move() {}
    virtual void update() {}
    virtual void shiftOrigin(Vector3&, Vector3&) {}

    DvString mName;
    u32 mID = 0;
    u32 mFlags = 0;
    port::CriticalSection mLock;
    cAIService* mpPrevService = nullptr;
    cAIService* mpNextService = nullptr;

private:
    const char* className() const { return const_cast<cAIService*>(this)->getDTI()->name(); }
};

namespace nAI {
class TaskPerformanceInfo : public DvObject {
    DV_DECLARE_CLASS(TaskPerformanceInfo)
public:
    class LOD : public DvObject {
        DV_DECLARE_CLASS(LOD)
    public:
        LOD() = default;
        void registerProperties(DvPropertyList* list) override;
        u32 mEnablePerformanceManage = 1; // a bool in a 32-bit word
        f32 mPerformanceIndicator = 1.0f;
        u32 mOverloadManageType = 0;
    };

    TaskPerformanceInfo() = default;
    ~TaskPerformanceInfo() override { delete[] mpLOD; }
    TaskPerformanceInfo(const TaskPerformanceInfo&) = delete;
    TaskPerformanceInfo& operator=(const TaskPerformanceInfo&) = delete;
    void registerProperties(DvPropertyList* list) override;

    DvDTI* mpClass = nullptr;
    u32 mOverloadManageType = 1;
    f32 mPerformanceIndicator = 1.0f;
    f32 mAllowTime = std::numeric_limits<f32>::max();
    u32 mLODCount = 0;
    LOD* mpLOD = nullptr;

private:
    const char* readName() const { return mpClass ? mpClass->name() : ""; }
    DvObject* readLOD(u32 index) { return index < mLODCount ? &mpLOD[index] : nullptr; }
    u32 lodCount() const { return mLODCount; }
};
} // namespace nAI

class sAI : public cSystem {
    DV_DECLARE_CLASS(sAI)
public:
    sAI();
    ~sAI() override;
    sAI(const sAI&) = delete;
    sAI& operator=(const sAI&) = delete;

    void registerProperties(DvPropertyList* list) override;
    void reset() override;
    void move() override;
    void shiftOrigin(Vector3& offset, Vector3& origin) override;

    // Ignored for null and for a service of the class (or a derived one) already listed under the
    // name (under any name when `name` is null).
    void addService(cAIService* service, const char* name);
    void createService(const char* className, const char* serviceName);
    cAIService* findService(const DvDTI* dti, const char* name) const;
    // Appends the task at the tail of the task list; nothing when it is listed already.
    void addTask(cAITask* task);
    // Unlinks a listed task under the system lock; always 0.
    u32 removeTask(cAITask* task);

    u32 getServiceCount() const;
    u32 getPerformanceRecordCount() const { return mRecordCount; }
    nAI::TaskPerformanceInfo* getPerformanceRecord(u32 index) const {
        return index < mRecordCount ? &mpRecords[index] : nullptr;
    }
    cAITask* getFirstTask() const { return mpTaskHead; }

    u64 mFrequency = 0; // ticks a second of the counter the slices are measured with
    cAIService* mpServiceHead = nullptr;
    cAIService* mpServiceTail = nullptr;
    cAITask* mpTaskHead = nullptr;
    cAITask* mpTaskTail = nullptr;
    f32 mPerformanceIndicator = 1.0f;
    DvString mName;

    static sAI* spInstance;

private:
    DvObject* readService(u32 index);
    DvObject* readRecord(u32 index) { return getPerformanceRecord(index); }
    u32 recordCount() const { return mRecordCount; }

    u32 mRecordCount = 0;
    nAI::TaskPerformanceInfo* mpRecords = nullptr;
};

class rAI : public cResource {
    DV_DECLARE_CLASS(rAI)
public:
    class TaskPerformanceInfo : public cAIResource {
        DV_DECLARE_CLASS(TaskPerformanceInfo)
    public:
        class LOD : public cAIResource {
            DV_DECLARE_CLASS(LOD)
        public:
            LOD() = default;
            void registerProperties(DvPropertyList* list) override;
            bool mEnablePerformanceManage = true;
            f32 mPerformanceIndicator = 1.0f;
            u32 mOverloadManageType = 0;
        };

        TaskPerformanceInfo() = default;
        ~TaskPerformanceInfo() override { resizeLODs(0); }
        TaskPerformanceInfo(const TaskPerformanceInfo&) = delete;
        TaskPerformanceInfo& operator=(const TaskPerformanceInfo&) = delete;
        void registerProperties(DvPropertyList* list) override;
        // Deletes every LOD and makes `n` null slots.
        void resizeLODs(u32 n);

        DvString mDTIName;
        u32 mOverloadManageType = 0;
        f32 mPerformanceIndicator = 1.0f;
        f32 mAllowTime = std::numeric_limits<f32>::max();
        u32 mLODCount = 0;
        LOD** mppLOD = nullptr;

    private:
        DvObject* readLOD(u32 index) { return index < mLODCount ? mppLOD[index] : nullptr; }
        void writeLOD(DvObject* object, u32 index);
        u32 lodCount() const { return mLODCount; }
    };

    rAI();
    ~rAI() override { resizeEntries(0); }
    void registerProperties(DvPropertyList* list) override;
    const char* getExt() override { return "ais"; }
    bool load(DvStream* stream) override;
    void unload() override { resizeEntries(0); }
    // Deletes every entry and makes `n` null slots; false when they cannot be allocated.
    bool resizeEntries(u32 n);

    u32 mEntryCount = 0;
    TaskPerformanceInfo** mppEntries = nullptr;
    f32 mTaskPerformanceIndicator = 1.0f;

private:
    DvObject* readEntry(u32 index) { return index < mEntryCount ? mppEntries[index] : nullptr; }
    void writeEntry(DvObject* object, u32 index);
    u32 entryCount() const { return mEntryCount; }
    void resizeEntriesFromProperty(u32 n) { resizeEntries(n); }
};
