/*
 * Sets up the main system and turns the performance counter into a per-frame delta time. The
 * constructor checks the processor, sizes the job threads from the result, allocates the job
 * tables and then installs the object for mainServices(). Once a frame move() adds scaled counter
 * ticks to mFrameClock and advances mConsumedClock by the time it hands out; the gap between the
 * two is the time still owed. The remaining code stops and unhooks the system, sets up allocator
 * locking and exposes the state as properties.
 */
#include "engine/app/shell/main_system.h"

#include "engine/app/scheduler/sync_point.h"
#include "engine/app/shell/app_shell.h"
#include "engine/app/shell/benchmark.h"
#include "engine/app/shell/main_workers.h"
#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/system/fatal.h"
#include "engine/core/system/thread_work_slot.h"
#include "engine/core/text/dv_string.h"
#include "port/sys/clock.h"
#include "port/sys/processor.h"
#include "port/sys/sync.h"
#include "port/sys/thread.h"

#include <algorithm>
#include <cstring>
#include <string>

DV_DEFINE_CLASS(sMain)

sMain* sMain::spInstance = nullptr;

namespace {

#ifdef NDEBUG
constexpr const char* kBuildConfiguration = "Release";
#else
constexpr const char* kBuildConfiguration = "Debug";
#endif
// The date and time are those of compiling this source file, so a build that does not recompile it
// keeps the old stamp.
const std::string kBuildVersion = std::string(kBuildConfiguration) + " " + __DATE__ + " " + __TIME__;

const char* buildVersion(DvObject*) {
    return kBuildVersion.c_str();
}

constexpr u32 kBookkeeping = PropertyAttribute::Bookkeeping;
constexpr u32 kTransient = PropertyAttribute::Transient;
constexpr u32 kGroup = PropertyAttribute::Transient | PropertyAttribute::Tool0004;
constexpr u32 kEvent = PropertyAttribute::Transient | PropertyAttribute::Tool0008;

// Copies the name without leading blanks and with every run of blanks shortened to one.
void copyProcessorName(char* out, u32 size, const std::string& name) {
    u32 n = 0;
    bool blank = true; // drops the leading ones
    for (char c : name) {
        // Keeps one place for the terminator: a size of 4 holds three characters. A trailing run
        // of blanks still leaves one.
        if (n + 1 >= size)
            break;
        if (c == ' ') {
            if (blank)
                continue;
            blank = true;
        } else {
            blank = false;
        }
        out[n++] = c;
    }
    out[n] = 0;
}

} // namespace

sMain::sMain() {
    mpDelayedJobSemaphore = std::make_unique<port::Semaphore>(0, static_cast<s32>(kDelayedJobRingSize));
    setThreadSafe(true);
    spInstance = this;
    DvDTI::rootRecord.sortChildren();
    // Must come before the thread counts below, which are taken from mCPULogicalProcessorNum.
    detectProcessor();
    if ((mCPUCaps & kCapsSse2) == 0)
        fatalError("ERR02 : Could not use SSE2 instructions.");
    mMainThreadId = port::currentThreadId();
    setThreadWorkSlot(0);
    // From four up, one processor is left free of job work: 2 stays 2, 4 gives 3, 8 gives 7, and
    // 32 is cut to 16 and gives 15.
    mThreadCount = std::min(mCPULogicalProcessorNum, kMaxJobThreads);
    if (mThreadCount >= 4)
        mThreadCount -= 1;
    mJobThreadNum = mThreadCount;
    mpJobs = std::make_unique<JobEntry[]>(kJobTableTwoWord);
    mpJobRun = std::make_unique<JobRun>();
    mpDelayedJobs = std::make_unique<JobEntry[]>(kDelayedJobRingSize);
    mpDelayedJobsDone = std::make_unique<std::atomic<u64>[]>(kDelayedJobRingSize);
    startDelayedJobThreads(mCPULogicalProcessorNum);
    mPerformance.init(false);
    // The option's range ends at the logical processor count, which may exceed 16; setJobThreadNum
    // limits what is stored.
    if (sApp* app = sApp::spInstance) {
        app->addIntOption(sApp::Item::GROUP_CPU,
                          DvProperty(this, PropertyType::U32, "JobThread",
                                     propertyGetter<PropertyType::U32, &sMain::getJobThreadNum>(),
                                     propertySetter<PropertyType::U32, &sMain::setJobThreadNum>()),
                          1, static_cast<s32>(mCPULogicalProcessorNum), nullptr, 0);
    }
    resetTimer();
    // Comes last, since from here mainServices() hands out this object and its job table must
    // exist. A subclass's constructor still has to run.
    setMainServices(this);
}

sMain::~sMain() {
    // A virtual call in a destructor reaches sMain's own version, so a subclass's override has to
    // be called from the subclass's destructor.
    stopThreads();
    if (port::currentThreadId() == mMainThreadId)
        setThreadWorkSlot(kNoThreadWorkSlot);
    // Both checks leave a main system installed after this one in place.
    if (&mainServices() == this)
        setMainServices(nullptr);
    if (spInstance == this)
        spInstance = nullptr;
}

void sMain::detectProcessor() {
    mCPUCaps = 0;
    mCPUCoreNum = 1;
    mHyperThreading = false;
    mProcessorName[0] = 0;
    mCPULogicalProcessorNum = 1;
    copyProcessorName(mProcessorName, sizeof(mProcessorName), port::processorNameString());
    mCPULogicalProcessorNum = port::logicalProcessorCount();
    // Leaves mCPUCaps at 0, which the constructor then treats as fatal for want of SSE2.
    if (!port::cpuidSupported())
        return;

    port::CpuidResult leaf0 = port::cpuid(0);
    char vendor[13] = {};
    // The vendor text is spread over EBX, EDX and ECX in that order; the 13th byte stays zero and
    // ends the string for strcmp.
    std::memcpy(vendor + 0, &leaf0.ebx, 4);
    std::memcpy(vendor + 4, &leaf0.edx, 4);
    std::memcpy(vendor + 8, &leaf0.ecx, 4);
    u32 logicalPerPackage = 1;
    if (leaf0.eax != 0) {
        port::CpuidResult leaf1 = port::cpuid(1);
        if (leaf1.edx & (1u << 23))
            mCPUCaps |= kCapsMmx;
        // Nested, so a level of SSE is recorded only when the levels below it are reported too.
        if (leaf1.edx & (1u << 25)) {
            mCPUCaps |= kCapsSse;
            if (leaf1.edx & (1u << 26)) {
                mCPUCaps |= kCapsSse2;
                if (leaf1.ecx & 1u)
                    mCPUCaps |= kCapsSse3;
            }
        }
        // This flag is also set on multi-core packages that run one thread per core, so
        // mHyperThreading alone does not prove two threads a core.
        if (leaf1.edx & (1u << 28)) {
            mHyperThreading = true;
            logicalPerPackage = (leaf1.ebx >> 16) & 0xFF;
        }
    }
    u32 cores = 1;
    if (std::strcmp(vendor, "GenuineIntel") == 0 && leaf0.eax >= 4) {
        // The field holds the count less one: 3 means 4 cores.
        cores = (port::cpuid(4, 0).eax >> 26) + 1;
    } else if (std::strcmp(vendor, "AuthenticAMD") == 0) {
        u32 highestExtended = port::cpuid(0x80000000u).eax;
        if (highestExtended != 0) {
            port::CpuidResult ext1 = port::cpuid(0x80000001u);
            if (ext1.edx & (1u << 23))
                mCPUCaps |= kCapsMmx;
            if (ext1.edx & (1u << 22))
                mCPUCaps |= kCapsAmdMmx;
            if (ext1.edx & (1u << 31)) {
                mCPUCaps |= kCaps3dNow;
                if (ext1.edx & (1u << 30))
                    mCPUCaps |= kCaps3dNowExt;
            }
            if (highestExtended >= 0x80000008u) {
                cores = (port::cpuid(0x80000008u).ecx & 0xFF) + 1;
                if (ext1.ecx & 1u)
                    logicalPerPackage = cores;
            }
        }
    }
    // Scales the cores of one package to the machine: 16 logical processors at 8 a package with 4
    // cores each give 4 * 2 = 8. When the numbers do not divide evenly, mCPUCoreNum keeps the 1
    // set above. The zero test guards the division.
    if (logicalPerPackage == mCPULogicalProcessorNum)
        mCPUCoreNum = cores;
    else if (logicalPerPackage != 0 && mCPULogicalProcessorNum % logicalPerPackage == 0)
        mCPUCoreNum = cores * (mCPULogicalProcessorNum / logicalPerPackage);
}

u64 sMain::readCounter() {
    return port::performanceCounter();
}

// Ticks are multiplied by mFps, so one frame is worth `frequency` units at whatever rate is set.
// With a 10 MHz counter and 60 fps, 1/60 s is about 166,667 ticks, or about 10,000,000 units. A
// change of mFps affects time added afterwards, not time already in the clock.
void sMain::addElapsed(u64 counter) {
    mFrameClock += static_cast<u64>(static_cast<f64>(counter - mLastCounter) * static_cast<f64>(mFps));
    mLastCounter = counter;
}

void sMain::move() {
    // The thread count is taken over here, so a change by setJobThreadNum holds from the next
    // frame on and not in the middle of one.
    mThreadCount = std::clamp(mJobThreadNum, 1u, kMaxJobThreads);
    mpJobRun->frameSinceShared = true;
    // While paused, the 2 set by stepOneFrame falls to 1 here, which lets this frame run, and to 0
    // at the next move, which stops again. Without a pause the count is cleared, so an old step
    // does not leak into a later pause.
    if (mPause && mSkipFrames != 0)
        --mSkipFrames;
    else
        mSkipFrames = 0;

    const u64 frequency = port::performanceFrequency();
    u64 counter = readCounter();

    // Frame rate over the last second or more.
    f64 seconds = static_cast<f64>(counter) / static_cast<f64>(frequency);
    ++mMeasureFrames;
    // Zero means no measurement has begun; this frame then just marks the start.
    if (mMeasureLast == 0.0) {
        mMeasureLast = seconds;
        mMeasureFrames = 0;
    } else if (seconds - mMeasureLast > 1.0) {
        mActualFps = static_cast<f32>(mMeasureFrames / (seconds - mMeasureLast));
        mMeasureLast = seconds;
        mMeasureFrames = 0;
    }

    // After resetFrame, or when the counter reads lower than before, no time counts as elapsed.
    // Otherwise the unsigned difference in addElapsed would be enormous.
    if (mLastCounter == 0 || static_cast<s64>(mLastCounter) > static_cast<s64>(counter))
        mLastCounter = counter;

    // Whole seconds and the rest apart: ticks x 1000 in 64 bits overflows after 107 days of a
    // gigahertz counter.
    const s64 ticks = static_cast<s64>(counter - mTimerBase);
    const s64 ticksPerSecond = static_cast<s64>(frequency);
    // At 10,000,000 ticks a second, 25,000,000 ticks give 2 * 1000 + 5,000,000 * 1000 / 10,000,000
    // = 2500 ms.
    s64 timer = ticks / ticksPerSecond * 1000 + ticks % ticksPerSecond * 1000 / ticksPerSecond;
    constexpr s64 kTimerWrap = (s64(1) << 56) - 1;
    if (timer > kTimerWrap)
        timer -= kTimerWrap;
    mTimer = static_cast<u64>(timer);
    // Derived from mTimer and not counted up, so it runs on through pauses and slow frames: 2500
    // ms at 60 fps is frame 150.
    mFrameTimer = static_cast<u32>(mTimer * static_cast<u64>(static_cast<s32>(mFps)) / 1000);

    addElapsed(counter);

    if (mFrameWait) {
        // In this mode mConsumedClock is the earliest start of the coming frame. After a reset
        // both clocks are equal, so the first frame goes at once and the next one waits a full
        // frame.
        while (mFrameClock < mConsumedClock) {
            port::sleepMs(1);
            addElapsed(readCounter());
        }
        mConsumedClock += frequency;
        mDeltaTime = 1.0f;
        if (mFrameClock > mConsumedClock)
            mFrameClock = mConsumedClock; // a late frame is not caught up
    } else {
        auto elapsed = [&] {
            // Signed, because mConsumedClock can lie ahead of mFrameClock, as it does after the
            // stall case below; the delta is then negative and the wait covers it.
            return static_cast<f32>(static_cast<f64>(static_cast<s64>(mFrameClock - mConsumedClock)) /
                                    static_cast<f64>(frequency));
        };
        mDeltaTime = elapsed();
        // The smallest delta mMaxFps allows, in frames: 60 / 3000 = 0.02.
        const f32 shortest = mFps / mMaxFps;
        // With mMaxFps at 100 the shortest delta is 0.6; at 0.1 elapsed, 0.5 frames or 8.3 ms are
        // left. The thread sleeps 7 ms and the loop below spins through the rest, as a sleep may
        // overrun.
        f32 leftMs = (shortest - mDeltaTime) * 1000.0f / mFps;
        if (leftMs >= 2.0f)
            port::sleepMs(static_cast<u32>(leftMs) - 1);
        while (mDeltaTime < shortest) {
            addElapsed(readCounter());
            mDeltaTime = elapsed();
        }
        if (mDeltaTime < 0.0f)
            mDeltaTime = 0.0f;
        // A gap this long counts as a stall, not as game time: a delta of 150 adds 149 to
        // mDelayFrame and the game sees 1. That one frame is still charged below, which puts
        // mConsumedClock a frame ahead, so the next move waits for it.
        if (mDeltaTime > mDeltaTimeBorder) {
            mDelayFrame += mDeltaTime - 1.0f;
            mDeltaTime = 1.0f;
            mConsumedClock = mFrameClock;
        }
        // Here the excess is kept: of 20 frames owed, 16 are handed out and charged, and the other
        // 4 count towards the next delta.
        if (mDeltaTime > mDeltaTimeLimite)
            mDeltaTime = mDeltaTimeLimite;
        mConsumedClock += static_cast<u64>(static_cast<f64>(frequency) * static_cast<f64>(mDeltaTime));
    }
    // Applied after the clock is charged, so slow or fast motion changes what the game sees but
    // not the pacing.
    mDeltaTime *= mGlobalSpeed;

    syncPointMark mark(0);
}

// The two modes keep mConsumedClock differently, a frame ahead when waiting and level with the
// time handed out otherwise, so a switch must start afresh.
void sMain::setFrameWait(bool on) {
    mFrameWait = on;
    resetFrame();
}

void sMain::resetFrame() {
    mConsumedClock = mFrameClock;
    mDeltaTime = 1.0f;
    // Zero makes the next move start from its own counter reading, so time spent between this call
    // and that move, such as a long load, is not charged.
    mLastCounter = 0;
    mDelayFrame = 0.0f;
}

// Restarts mTimer and mFrameTimer alone; the frame clock and its delta go on undisturbed.
void sMain::resetTimer() {
    mPerformance.update();
    mTimerBase = readCounter();
    mTimer = 0;
    mFrameTimer = 0;
}

void sMain::setJobThreadNum(u32 n) {
    if (n == 0)
        n = 1;
    // With 8 logical processors 12 becomes 8; with 32, 20 becomes 16. Unlike the constructor's
    // default, this may use every processor.
    n = std::min(n, mCPULogicalProcessorNum);
    mJobThreadNum = std::min(n, kMaxJobThreads);
}

bool sMain::canClose() {
    // A benchmark harness holds the application open until it says exit.
    return sBenchmark::spInstance ? sBenchmark::spInstance->allowClose() : true;
}

void sMain::requestExit() {
    // Set before the window goes, so a thread that notices the window's end already finds the
    // flag; the release pairs with the acquire in isExitRequested.
    mExitRequested.store(true, std::memory_order_release);
    if (sApp* app = sApp::spInstance)
        app->destroyMainWindow();
}

void sMain::lockSharedAllocators() {
    const char* classes[] = {"cResource", "cSystem", "DvArray"};
    for (const char* name : classes) {
        // A class name that is not registered is skipped. The attribute goes to the allocator of
        // the class's category, not to the class itself.
        if (DvDTI* dti = DvDTI::findByName(name, &DvDTI::rootRecord))
            allocatorTableEntry(dti->category())->addAttributes(kAllocAttrLock);
    }
    allocatorTableEntry(kMemTemporary)->addAttributes(kAllocAttrLock);
    allocatorTableEntry(kMemGlobal)->addAttributes(kAllocAttrLock);
    stringAllocator()->addAttributes(kAllocAttrLock);
}

void sMain::releaseMemory() {
    // Goes first, while the allocators still exist.
    releasePropertyPages();
    destroyAllocators();
}

void sMain::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    list->append(DvProperty::makeStructural(this, PT::PageBegin, "Main", kTransient));
    list->append(DvProperty::makeStructural(this, PT::Group, "FrameRate", kGroup));
    list->append(DvProperty(this, "mFps", PT::F32, PropertyAttribute::Config, &mFps));
    list->append(DvProperty(this, "mActualFps", PT::F32, kBookkeeping, &mActualFps));
    list->append(DvProperty(this, "mMaxFps", PT::F32, PropertyAttribute::Config, &mMaxFps));
    // Goes through the setter, so an edit or a loaded value also resets the frame clock; a plain
    // pointer to mFrameWait would skip that.
    list->append(DvProperty(this, PT::Bool, "mFrameWait", propertyGetter<PT::Bool, &sMain::getFrameWait>(),
                            propertySetter<PT::Bool, &sMain::setFrameWait>(), PropertyAttribute::Config));
    list->append(DvProperty::makeStructural(this, PT::Group, "Time", kGroup));
    list->append(DvProperty(this, "mTimer", PT::U64, kBookkeeping | kTransient, &mTimer));
    list->append(DvProperty(this, "mFrameTimer", PT::U32, kBookkeeping | kTransient, &mFrameTimer));
    list->append(DvProperty(this, "mDeltaTime", PT::F32, kBookkeeping | kTransient, &mDeltaTime));
    list->append(DvProperty(this, "mDeltaTimeLimite", PT::F32, kTransient, &mDeltaTimeLimite));
    list->append(DvProperty(this, "mDeltaTimeBorder", PT::F32, kTransient, &mDeltaTimeBorder));
    list->append(DvProperty(this, "mDelayFrame", PT::F32, kBookkeeping | kTransient, &mDelayFrame));
    list->append(DvProperty(this, "mGlobalSpeed", PT::F32, kTransient, &mGlobalSpeed));
    list->append(DvProperty(this, "mPause", PT::Bool, 0, &mPause));
    list->append(
        DvProperty::makeEvent(this, "ResetFrame", PT::Event, propertyEvent<&sMain::resetFrame>(), kEvent));
    list->append(
        DvProperty::makeEvent(this, "ResetTimer", PT::Event, propertyEvent<&sMain::resetTimer>(), kEvent));
    list->append(DvProperty::makeStructural(this, PT::Group, "System", kGroup));
    // Uses the setter for its limits, so 0 or too large a number cannot be stored from here.
    list->append(DvProperty(this, PT::U32, "mJobThreadNum",
                            propertyGetter<PT::U32, &sMain::getJobThreadNum>(),
                            propertySetter<PT::U32, &sMain::setJobThreadNum>(), kTransient));
    list->append(
        DvProperty(this, "mDelayJobThreadNum", PT::U32, kBookkeeping | kTransient, &mDelayJobThreadNum));
    list->append(DvProperty(this, "mDelayJobWritePt", PT::U64, kBookkeeping | kTransient, &mDelayJobWritePt));
    list->append(DvProperty(this, "mDelayJobReadPt", PT::U64, kBookkeeping | kTransient, &mDelayJobReadPt));
    list->append(DvProperty(this, PT::CString, "mBuildVersion", propertyGetter<PT::CString, &buildVersion>(),
                            nullptr, kBookkeeping | kTransient));
    list->append(DvProperty(this, "mCPUCaps", PT::U32, kBookkeeping | kTransient, &mCPUCaps));
    list->append(DvProperty(this, "mCPUCoreNum", PT::U32, kBookkeeping | kTransient, &mCPUCoreNum));
    list->append(DvProperty(this, "mCPULogicalProcessorNum", PT::U32, kBookkeeping | kTransient,
                            &mCPULogicalProcessorNum));
    list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", kTransient));
    list->append(DvProperty::makeStructural(this, PT::PageEnd, "", kTransient));
}

void sMain::registerToolProperties(DvPropertyList* list) {
    using PT = PropertyType;
    list->append(DvProperty(this, "mPause", PT::Bool, 0, &mPause));
    // Has an effect only while mPause is set, since move() clears the step count otherwise.
    list->append(DvProperty::makeEvent(this, "Skip", PT::Event, propertyEvent<&sMain::stepOneFrame>()));
    if (sApp* app = sApp::spInstance)
        app->registerToolProperties(list);
    list->append(DvProperty::makeStructural(this, PT::PageBegin, "App"));
    list->append(DvProperty::makeEvent(this, "Exit", PT::Event, propertyEvent<&sMain::requestExit>()));
    list->append(DvProperty::makeStructural(this, PT::PageEnd, ""));
}
