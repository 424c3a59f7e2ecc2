#pragma once

// Benchmark mode: a benchmark is an area class. The system jumps to it, waits until the area has
// started, pauses the game for 20 frames, then measures the average frame rate over the
// benchmark's length and reports it. With "-openautomate <plug-in>" on the command line an outside
// harness drives the application through BenchmarkClient: it lists and sets the options, lists and
// runs the benchmarks, and holds the application open until it says exit. Nothing creates the
// system by default. Game main thread, except allowClose (the window thread).

#include "engine/app/shell/system.h"
#include "engine/core/text/dv_string.h"
#include "port/sys/sync.h"

#include <memory>

class BenchmarkClient;

class sBenchmark : public cSystem {
    DV_DECLARE_CLASS(sBenchmark)
public:
    static constexpr u32 kMaxBenchmarks = 256;
    static constexpr u32 kPauseFrames = 20;
    static constexpr u32 kErrorJumpFailed = 33;

    enum State : u32 {
        kStateCommandLoop = 0,
        kStateIdle = 1,
        kStateStart = 2,
        kStateWaitReady = 3,
        kStatePause = 4,
        kStateMeasure = 5,
        kStateReport = 6,
    };

    class BenchmarkInfo : public DvObject {
        DV_DECLARE_CLASS(BenchmarkInfo)
    public:
        BenchmarkInfo() = default;
        BenchmarkInfo(const BenchmarkInfo&) = delete;
        BenchmarkInfo& operator=(const BenchmarkInfo&) = delete;

        void registerProperties(DvPropertyList* list) override;
        void setName(const char* name);

        DvDTI* mpAreaClass = nullptr;
        const char* mName = ""; // the text of mNameText
        u32 mMeasureFrame = 0;  // frames of the main system's delta unit
        f32 mAvgFPS = 0.0f;
        f32 mPrevAvgFPS = 0.0f;

    private:
        DvString mNameText;
    };

    // With "-openautomate" on the command line, the harness the option names is loaded; a harness
    // that cannot be loaded is fatal, with the option text as the message.
    sBenchmark();
    ~sBenchmark() override;

    void registerProperties(DvPropertyList* list) override;
    void move() override;
    // A "Benchmark" page with "All" and one command per benchmark; nothing without benchmarks.
    void registerToolProperties(DvPropertyList* list) override;

    // False when there is no area system or the class is no area class; else the jump is requested.
    virtual bool jumpToBenchmark(BenchmarkInfo& info);
    // The mInit of the lowest active area of the benchmark's class (or one derived from it).
    virtual bool isBenchmarkReady(BenchmarkInfo& info);

    // Window thread. False while a harness holds the application; an idle harness run is handed
    // back to the command loop.
    bool allowClose();
    // A negative index runs every benchmark from the first.
    void startBenchmark(s32 index);
    // Appends a benchmark; false when 256 exist.
    bool addBenchmark(DvDTI* areaClass, const char* name, u32 measureFrames);

    u32 getState() const;
    bool isDrivenByHarness() const;
    BenchmarkInfo& getBenchmark(u32 index) { return mBenchmark[index < kMaxBenchmarks ? index : 0]; }

    // The lock of benchmark mode (constant-initialised): guards the client factory.
    static port::CriticalSection& lockOfBenchmarkMode();

    BenchmarkInfo mBenchmark[kMaxBenchmarks];
    u32 mBenchmarkNum = 0;
    u32 mBenchmarkIndex = 0;
    bool mBenchmarkAll = false;
    bool mOAEnable = false;           // read by the window thread (atomically)
    u32 mBenchmarkState = kStateIdle; // read and reset by the window thread (atomically)
    f32 mFrameTime = 0.0f;            // frames measured so far
    u32 mMaxFrameTime = 0;
    u32 mFrameCount = 0;

    static sBenchmark* spInstance;

private:
    void setState(u32 state);
    void runCommandLoop();
    void listAllOptions();
    void listCurrentOptions();
    void setOptions();
    void failJump();
    void restoreMainSystem();
    DvObject* benchmarkAt(u32 index);
    u32 benchmarkCount() const { return mBenchmarkNum; }
    void ignoreBenchmark(DvObject*, u32) {}
    // A tool command: the benchmark index, 0xFFFFFFFF for all.
    void runFromTool(u32 index) { startBenchmark(static_cast<s32>(index)); }

    bool mSavedFrameWait = false;
    f32 mSavedMaxFps = 0.0f;
    std::unique_ptr<BenchmarkClient> mpClient;
};
