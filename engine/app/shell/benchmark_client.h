#pragma once

// The client side of the automated-benchmark interface: a harness loaded as a plug-in hands the
// application commands one at a time, lists and sets its options, runs its benchmarks and takes
// their results. The benchmark system talks to the harness only through this interface. All calls
// come from the game main thread.

#include "port/sys/types.h"

#include <functional>
#include <memory>
#include <string>

class BenchmarkClient {
public:
    enum CommandType : u32 {
        kCommandExit = 0,
        kCommandRun = 1,
        kCommandGetAllOptions = 2,
        kCommandGetCurrentOptions = 3,
        kCommandSetOptions = 4,
        kCommandGetBenchmarks = 5,
        kCommandRunBenchmark = 6,
    };
    enum class ValueType : u32 { String, Int, Float, Enum, Bool };

    struct Command {
        u32 mType = kCommandRun;
        std::string mBenchmarkName; // of kCommandRunBenchmark
    };

    // An option the application offers: an enumeration is one entry per choice.
    struct OptionInfo {
        std::string mName;
        ValueType mType = ValueType::Int;
        std::string mEnumValue; // the choice's name
        s32 mMinInt = 0, mMaxInt = 0;
        f64 mMinFloat = 0.0, mMaxFloat = 0.0;
        s32 mNumSteps = -1; // -1: any value between the bounds
    };

    // A named value, in either direction.
    struct OptionValue {
        std::string mName;
        ValueType mType = ValueType::Int;
        s32 mInt = 0; // Int and Bool (0 or 1)
        f64 mFloat = 0.0;
        std::string mEnum;
    };

    virtual ~BenchmarkClient() = default;

    // Loads the harness named by the command-line option text; false when it cannot be loaded.
    virtual bool init(const char* optionText) = 0;
    // Lets the harness go (the exit command).
    virtual void release() = 0;
    // Waits for the harness's next command.
    virtual Command getNextCommand() = 0;

    virtual void addOption(const OptionInfo& option) = 0;
    virtual void addOptionValue(const OptionValue& value) = 0;
    // The next option the harness sets; false when there are none left.
    virtual bool getNextOption(OptionValue& out) = 0;
    virtual void addBenchmark(const char* name) = 0;

    virtual void startBenchmark() = 0;
    // A frame is shown; `time` is the run's time so far, in frames of the main system's rate.
    virtual void displayFrame(f64 time) = 0;
    virtual void endBenchmark() = 0;
    virtual void addResultFloat(const char* name, f32 value) = 0;
    virtual void sendError(u32 code, const char* message) = 0;
};

// The client of this platform. No harness plug-in can be loaded here: its init always fails.
std::unique_ptr<BenchmarkClient> createPlatformBenchmarkClient();

// What the benchmark system makes its client with; an empty function restores the platform's.
// Returns the previous one. Any thread (under the benchmark lock).
using BenchmarkClientFactory = std::function<std::unique_ptr<BenchmarkClient>()>;
BenchmarkClientFactory setBenchmarkClientFactory(BenchmarkClientFactory factory);
std::unique_ptr<BenchmarkClient> makeBenchmarkClient();
