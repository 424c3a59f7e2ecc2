#pragma once

#include "engine/app/shell/system.h"

// Six numbered moments of the frame at which queued callbacks run on the thread that reaches them:
// 0 the end of the main system's frame clock, 1-4 the unit manager's move, prepare-draw, late-move
// and draw passes, 5 the render frame begin.
class sSyncPoint : public cSystem {
    DV_DECLARE_CLASS(sSyncPoint)
public:
    static constexpr u32 kCount = 6;

    // A callback on an object runs only while the object says it is alive.
    using MethodCallback = void (*)(DvObject* object, void* argument);
    using Callback = void (*)(void* argument);

    // The ring of one sync point and its read and write positions.
    class syncPointElement : public DvObject {
        DV_DECLARE_CLASS(syncPointElement)
    public:
        struct Entry {
            DvObject* object;
            void* function;
            void* argument;
        };
        syncPointElement() = default;
        void registerProperties(DvPropertyList* list) override;

        Entry* mpRing = nullptr;
        u32 mSize = 0; // entries of the ring (the pool size / 6)
        u32 mCallbackWPtr = 0;
        u32 mCallbackRPtr = 0;
    };

    // Gives each sync point a ring of gSyncPointPoolSize / 6 entries from the class's allocator.
    sSyncPoint();
    ~sSyncPoint() override;

    void registerProperties(DvPropertyList* list) override;

    // Queues a callback for sync point `number`; false for a bad number, a ring of size 0 or a full
    // ring. Any thread.
    bool queue(u32 number, DvObject* object, MethodCallback function, void* argument);
    bool queue(u32 number, Callback function, void* argument);
    // Runs the callbacks queued for `number`, oldest first, up to the first empty entry.
    void reach(u32 number);

    // The system the sync-point scopes report to; none unless one is installed.
    static sSyncPoint* current();
    static void setCurrent(sSyncPoint* system);

    u32 mCurrentNumber = 0;
    syncPointElement mCallbackInfo[kCount];
};

// Total ring entries of all six sync points, read by the constructor (0 unless set).
extern u32 gSyncPointPoolSize;

// A sync-point scope: its begin runs the number's callbacks when a current sync-point system is
// installed; its end runs nothing.
class syncPointMark {
public:
    explicit syncPointMark(u32 number);
    ~syncPointMark();
    syncPointMark(const syncPointMark&) = delete;
    syncPointMark& operator=(const syncPointMark&) = delete;

private:
    s32 mNumber = -1;
};
