/*
 * Runs the benchmark system frame by frame against a scripted harness and checks its states, its
 * effect on the main system and what it reports. A test fills a BenchScript with commands and
 * options; make() installs the command line and the client factory and then constructs the
 * benchmark system, and frame() moves the areas before the benchmark. The scripted client reads
 * its answers from that BenchScript and writes what it is told back into it, so the checks compare
 * the script with the fields of the systems. The command line, the factory and the flags of the
 * test areas are global, so destructors put them back between tests.
 */
#include "engine/app/shell/benchmark.h"

#include "engine/app/shell/app_shell.h"
#include "engine/app/shell/benchmark_client.h"
#include "engine/app/shell/main_system.h"
#include "engine/app/tests/app_test_classes.h"
#include "engine/app/tests/shell_test_support.h"
#include "engine/app/unit/area.h"
#include "engine/core/reflection/property_list.h"
#include "port/sys/process.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using BC = BenchmarkClient;

// What the harness says and what it was told.
struct BenchScript {
    bool initResult = true;
    // Stays empty until init() is called, so an empty text after make() shows that no client was
    // started.
    std::string initText;
    std::deque<BC::Command> commands; // once empty, the harness says "run"
    std::deque<BC::OptionValue> optionsIn;
    // Only the control flow is logged here: command, start, frame, end and release in the order
    // they came. Options, results and errors have lists of their own and do not disturb a
    // comparison of the order.
    std::vector<std::string> calls;
    std::vector<BC::OptionInfo> options;
    std::vector<BC::OptionValue> values;
    std::vector<std::string> benchmarks;
    std::vector<f64> frames;
    std::vector<std::pair<std::string, f32>> results;
    std::vector<std::pair<u32, std::string>> errors;
};

// The factory gives the client away as a unique_ptr, so it keeps nothing itself: what it records
// lives in the test's script and can still be read once the client is gone.
class ScriptedBenchmarkClient final : public BenchmarkClient {
public:
    explicit ScriptedBenchmarkClient(BenchScript& script) : mScript(script) {}

    bool init(const char* optionText) override {
        mScript.initText = optionText;
        return mScript.initResult;
    }
    void release() override { mScript.calls.push_back("release"); }
    Command getNextCommand() override {
        mScript.calls.push_back("command");
        // The run command ends the benchmark's command loop, so a script whose queue has run dry
        // cannot keep that loop spinning.
        if (mScript.commands.empty())
            return Command{kCommandRun, {}};
        // Copied before the pop, because pop_front() destroys the element that front() refers to.
        Command next = mScript.commands.front();
        mScript.commands.pop_front();
        return next;
    }
    void addOption(const OptionInfo& option) override { mScript.options.push_back(option); }
    void addOptionValue(const OptionValue& value) override { mScript.values.push_back(value); }
    // Hands out one queued value per call; false ends the sequence and leaves `out` as it was.
    bool getNextOption(OptionValue& out) override {
        if (mScript.optionsIn.empty())
            return false;
        out = mScript.optionsIn.front();
        mScript.optionsIn.pop_front();
        return true;
    }
    void addBenchmark(const char* name) override { mScript.benchmarks.emplace_back(name); }
    void startBenchmark() override { mScript.calls.push_back("start"); }
    void displayFrame(f64 time) override {
        mScript.calls.push_back("frame");
        mScript.frames.push_back(time);
    }
    void endBenchmark() override { mScript.calls.push_back("end"); }
    void addResultFloat(const char* name, f32 value) override { mScript.results.emplace_back(name, value); }
    void sendError(u32 code, const char* message) override { mScript.errors.emplace_back(code, message); }

private:
    BenchScript& mScript;
};

// The command line and the client factory for a test's life.
class ScopedBenchmarkHarness {
public:
    ScopedBenchmarkHarness(const char* commandLine, BenchScript& script) {
        port::setProcessCommandLine(commandLine);
        // The factory holds the script by reference, so the script has to outlive both the factory
        // and the clients it makes. The factory that was set before is kept for the destructor.
        mPrevious = setBenchmarkClientFactory(
            [&script] { return std::make_unique<ScriptedBenchmarkClient>(script); });
    }
    ~ScopedBenchmarkHarness() {
        setBenchmarkClientFactory(std::move(mPrevious));
        port::setProcessCommandLine(nullptr);
    }
    // A copy would put the previous factory back a second time.
    ScopedBenchmarkHarness(const ScopedBenchmarkHarness&) = delete;
    ScopedBenchmarkHarness& operator=(const ScopedBenchmarkHarness&) = delete;

private:
    BenchmarkClientFactory mPrevious;
};

BC::Command benchCommand(u32 type, const char* name = "") {
    return BC::Command{type, name};
}

// The real main system and area system; the benchmark system is made by each test.
class BenchmarkModeTest : public testing::Test {
protected:
    BenchmarkModeTest() { aWaiting::sReady = true; }
    // The benchmark goes before the area system it works on. sReady and sLog are static and
    // outlive the fixture, so a test that changed them would otherwise reach into the next one.
    ~BenchmarkModeTest() override {
        benchmark.reset();
        areas.reset();
        aWaiting::sReady = true;
        aTraced::sLog.clear();
    }

    // The harness has to be in place first: the constructor of sBenchmark already reads the
    // command line and starts the client, as the checks on initText right after make() show.
    void make(const char* commandLine) {
        harness.emplace(commandLine, script);
        benchmark.emplace();
    }
    // One frame: the areas first, then the benchmark.
    void frame() {
        areas->move();
        benchmark->move();
    }
    // Frames until the state is `state` (at most `limit`); the frames taken.
    int framesUntil(u32 state, int limit = 100) {
        int frames = 0;
        while (benchmark->getState() != state && frames < limit) {
            frame();
            ++frames;
        }
        return frames;
    }

    // Declared before the harness and the benchmark, so it is destroyed after them; both hold
    // references to it, directly or through the client.
    BenchScript script;
    sMain main;
    std::optional<sArea> areas{std::in_place};
    std::optional<ScopedBenchmarkHarness> harness;
    std::optional<sBenchmark> benchmark;
};

TEST_F(BenchmarkModeTest, WithoutTheOptionNothingHoldsTheWindow) {
    EXPECT_TRUE(main.canClose()); // no benchmark system
    make("-other \"a b\"");
    EXPECT_EQ(sBenchmark::spInstance, &*benchmark);
    EXPECT_FALSE(benchmark->mOAEnable);
    EXPECT_EQ(benchmark->getState(), sBenchmark::kStateIdle);
    EXPECT_TRUE(main.canClose());
    EXPECT_EQ(script.initText, ""); // no client was asked
    benchmark.reset();
    EXPECT_EQ(sBenchmark::spInstance, nullptr);
}

TEST_F(BenchmarkModeTest, WhileTheHarnessDrivesTheCloseButtonDoesNotClose) {
    // Unescaped, the option is followed by a lone quote, a blank and then "plug in" in quotes. The
    // lone quote and the blank are skipped, the blank inside the text is kept and -y is not taken
    // in.
    make("-x -openautomate \" \"plug in\" -y");
    EXPECT_EQ(script.initText, "plug in");
    EXPECT_TRUE(benchmark->mOAEnable);
    EXPECT_EQ(benchmark->getState(), sBenchmark::kStateCommandLoop);
    EXPECT_FALSE(main.canClose());
    EXPECT_EQ(benchmark->getState(), sBenchmark::kStateCommandLoop);

    frame(); // the harness runs the application: idle
    EXPECT_EQ(benchmark->getState(), sBenchmark::kStateIdle);
    // canClose() is more than a query here: under the harness it refuses and also moves an idle
    // benchmark back to the command loop. The state therefore has to be checked before this call
    // as well as after it.
    EXPECT_FALSE(main.canClose());
    EXPECT_EQ(benchmark->getState(), sBenchmark::kStateCommandLoop); // handed back to the harness
}

TEST_F(BenchmarkModeTest, ExitCommandLetsTheHarnessGoAndEndsTheProgram) {
    // 99 is passed over and the loop asks again within the same move, so one frame gives two
    // command calls before the release.
    script.commands = {benchCommand(99), benchCommand(BC::kCommandExit)};
    make("-openautomate x");
    frame();
    EXPECT_EQ(script.calls, (std::vector<std::string>{"command", "command", "release"}));
    EXPECT_FALSE(benchmark->mOAEnable);
    EXPECT_EQ(benchmark->getState(), sBenchmark::kStateIdle);
    EXPECT_TRUE(main.isExitRequested());
    // With the harness released, the idle benchmark no longer holds the window, unlike the idle
    // state under a harness.
    EXPECT_TRUE(main.canClose());
}

TEST_F(BenchmarkModeTest, UnknownRunNameRunsEveryBenchmarkFromTheFirst) {
    script.commands = {benchCommand(BC::kCommandGetBenchmarks),
                       benchCommand(BC::kCommandRunBenchmark, "second"),
                       benchCommand(BC::kCommandRunBenchmark, "none")};
    make("-openautomate x");
    benchmark->addBenchmark(&aTestBase::sDTI, "first", 4);
    benchmark->addBenchmark(&aTestOtherChild::sDTI, "second", 4);
    // One move lists the names and takes the run of "second". A run command leaves the loop, so
    // the third command stays queued.
    benchmark->move();
    EXPECT_EQ(script.benchmarks, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(benchmark->getState(), sBenchmark::kStateStart);
    EXPECT_EQ(benchmark->mBenchmarkIndex, 1u);
    EXPECT_FALSE(benchmark->mBenchmarkAll);

    // The state is forced back because commands are read only in the loop; otherwise this move
    // would start "second" instead of reading the queued "none".
    benchmark->mBenchmarkState = sBenchmark::kStateCommandLoop;
    benchmark->move();
    EXPECT_EQ(benchmark->getState(), sBenchmark::kStateStart);
    EXPECT_EQ(benchmark->mBenchmarkIndex, 0u);
    EXPECT_TRUE(benchmark->mBenchmarkAll);
}

TEST_F(BenchmarkModeTest, RunOfAllGoesThroughEveryBenchmarkWithoutAHarness) {
    make("");
    benchmark->addBenchmark(&aTestBase::sDTI, "first", 3);
    benchmark->addBenchmark(&aTestOtherChild::sDTI, "second", 3);
    benchmark->startBenchmark(-1);
    std::vector<u32> measured;
    // The bound of 200 frames makes a run that never gets back to idle fail the checks below
    // instead of hanging.
    for (int i = 0; i < 200 && benchmark->getState() != sBenchmark::kStateIdle; ++i) {
        frame();
        if (benchmark->getState() == sBenchmark::kStateReport)
            measured.push_back(benchmark->mBenchmarkIndex);
    }
    EXPECT_EQ(measured, (std::vector<u32>{0, 1}));
    EXPECT_EQ(benchmark->getState(), sBenchmark::kStateIdle);
    // The area of the last benchmark is still active after the run, at index 1.
    ASSERT_EQ(areas->getActiveCount(), 2u);
    EXPECT_STREQ(areas->getArea(1)->getClassName(), "aTestOtherChild");
}

TEST_F(BenchmarkModeTest, AreaThatNeverStartsKeepsTheSystemWaiting) {
    aWaiting::sReady = false;
    make("");
    benchmark->addBenchmark(&aWaiting::sDTI, "waiting", 10);
    benchmark->startBenchmark(0);
    for (int i = 0; i < 50; ++i)
        frame();
    EXPECT_EQ(benchmark->getState(), sBenchmark::kStateWaitReady);
    EXPECT_FALSE(main.mPause);
    aWaiting::sReady = true;
    // framesUntil() gives up at 100, so a result below 5 also proves that the pause was reached.
    EXPECT_LT(framesUntil(sBenchmark::kStatePause), 5);
}

TEST_F(BenchmarkModeTest, PauseFramesAreNotMeasured) {
    script.commands = {benchCommand(BC::kCommandRunBenchmark, "only")};
    make("-openautomate x");
    // The 10 is the length of the measurement in units of mDeltaTime, where 1 is a frame of 1/60
    // s.
    benchmark->addBenchmark(&aTestBase::sDTI, "only", 10);
    // Stands for the result of an earlier run, which the start has to move to mPrevAvgFPS.
    benchmark->getBenchmark(0).mAvgFPS = 12.0f;
    // Both values differ from those a benchmark run sets, so the override during the run and the
    // return to them afterwards can each be seen.
    main.mFrameWait = true;
    main.mMaxFps = 3000.0f;
    framesUntil(sBenchmark::kStatePause);
    ASSERT_EQ(benchmark->getState(), sBenchmark::kStatePause);
    EXPECT_FALSE(main.mFrameWait);
    EXPECT_EQ(main.mMaxFps, 10000.0f);
    EXPECT_EQ(benchmark->getBenchmark(0).mPrevAvgFPS, 12.0f);

    // frame() does not move the main system, so a delta set by hand holds until the test changes
    // it.
    main.mDeltaTime = 5.0f; // slow frames while paused: they must not count
    for (int i = 0; i < 20; ++i) {
        frame();
        EXPECT_TRUE(main.mPause) << i;
    }
    EXPECT_TRUE(script.frames.empty());
    // Twenty frames passed with the pause on; this one lifts it and begins the measurement at time
    // 0. Had the paused frames counted, mFrameTime would already hold 20 * 5 = 100.
    frame();
    EXPECT_FALSE(main.mPause);
    EXPECT_EQ(benchmark->getState(), sBenchmark::kStateMeasure);
    EXPECT_EQ(benchmark->mFrameTime, 0.0f);

    main.mDeltaTime = 2.0f; // twice the frame time of 60 frames a second: 30 a second
    EXPECT_EQ(framesUntil(sBenchmark::kStateReport), 5);
    EXPECT_EQ(benchmark->mFrameCount, 5u);
    // Each frame is shown with the time before its own delta is added: 0, 2, 4, 6, 8. The fifth
    // brings the total to 10 and ends the measurement.
    EXPECT_EQ(script.frames, (std::vector<f64>{0, 2, 4, 6, 8}));
    // The report takes a frame of its own: 5 frames in 10 / 60 s give 30 a second.
    frame();
    EXPECT_FLOAT_EQ(benchmark->getBenchmark(0).mAvgFPS, 30.0f);
    ASSERT_EQ(script.results.size(), 1u);
    EXPECT_EQ(script.results[0].first, "AvgFPS");
    EXPECT_FLOAT_EQ(script.results[0].second, 30.0f);
    EXPECT_EQ(benchmark->getState(), sBenchmark::kStateCommandLoop); // back to the harness
    EXPECT_TRUE(main.mFrameWait);
    EXPECT_EQ(main.mMaxFps, 3000.0f);
    const std::vector<std::string> expected = {"command", "start", "frame", "frame",
                                               "frame",   "frame", "frame", "end"};
    EXPECT_EQ(script.calls, expected);
}

TEST_F(BenchmarkModeTest, RunWithoutAnAreaFailsLikeAFailedJump) {
    struct Case {
        const char* what;
        bool addsOne;
        DvDTI* areaClass;
        bool withAreas;
    };
    const Case cases[] = {
        {"no benchmark", false, nullptr, true},
        {"a record without a class", true, nullptr, true},
        {"a class that is no area", true, &sMain::sDTI, true},
        {"no area system", true, &aTestBase::sDTI, false},
    };
    for (const Case& c : cases) {
        script.errors.clear();
        script.commands = {benchCommand(BC::kCommandRunBenchmark, "b")};
        // The area system is not made again afterwards, so this case has to stay last in the
        // table.
        if (!c.withAreas)
            areas.reset();
        harness.reset();
        make("-openautomate x");
        if (c.addsOne)
            benchmark->addBenchmark(c.areaClass, "b", 10);
        // With no benchmark added, the name "b" matches nothing and selects a run of all from
        // index 0; the failure then shows only in the start, as in the other cases.
        benchmark->move(); // the command loop
        benchmark->move(); // the start
        ASSERT_EQ(script.errors.size(), 1u) << c.what;
        EXPECT_EQ(script.errors[0].first, 33u) << c.what;
        EXPECT_EQ(script.errors[0].second, "Benchmark jump failed.") << c.what;
        // A failed start ends in idle, whereas a finished run under the harness goes back to the
        // command loop.
        EXPECT_EQ(benchmark->getState(), sBenchmark::kStateIdle) << c.what;
        benchmark.reset();
    }
}

TEST_F(BenchmarkModeTest, GraphicsAndDisplayOptionsAreListedAndSet) {
    struct Owner : DvObject {
        s32 mode = 1;
        bool shadows = false;
        f32 gamma = 1.0f;
        s32 width = 2;
        s32 lives = 3;
        s32 threads = 4;
    } owner;
    // The entry with the null name ends the list.
    static const sApp::Item::Choice kBenchModes[] = {{"Low", 0}, {"Mid", 1}, {"High", 2}, {nullptr, 0}};
    ScratchFolder folder;
    // sApp takes its arguments from the command line when it is constructed, so the text is set
    // before it; make() puts the harness option there later.
    port::setProcessCommandLine("");
    sApp app;
    using G = sApp::Item;
    using PT = PropertyType;
    ASSERT_TRUE(app.addChoiceOption(G::GROUP_GRAPHICS, DvProperty(&owner, "Mode", PT::S32, 0, &owner.mode),
                                    kBenchModes, nullptr, nullptr, 0));
    ASSERT_TRUE(app.addBoolOption(G::GROUP_GRAPHICS,
                                  DvProperty(&owner, "Shadows", PT::Bool, 0, &owner.shadows), nullptr, 0));
    ASSERT_TRUE(app.addFloatOption(G::GROUP_DISPLAY, DvProperty(&owner, "Gamma", PT::F32, 0, &owner.gamma),
                                   0.5f, 2.0f, nullptr, 0));
    ASSERT_TRUE(app.addIntOption(G::GROUP_DISPLAY, DvProperty(&owner, "Width", PT::S32, 0, &owner.width), 1,
                                 8, nullptr, 0));
    ASSERT_TRUE(app.addIntOption(G::GROUP_GAME, DvProperty(&owner, "Lives", PT::S32, 0, &owner.lives), 1, 9,
                                 nullptr, 0));
    ASSERT_TRUE(app.addIntOption(G::GROUP_CPU, DvProperty(&owner, "Threads", PT::S32, 0, &owner.threads), 1,
                                 8, nullptr, 0));

    auto value = [](const char* name, BC::ValueType type, s32 i, f64 f, const char* e) {
        return BC::OptionValue{name, type, i, f, e};
    };
    using VT = BC::ValueType;
    // The second Width, "Ultra" and the lower-case "mode" must change nothing, and they must not
    // end the reading either: Lives and Threads come after them and still take effect.
    script.optionsIn = {value("Mode", VT::Enum, 0, 0, "High"), value("Shadows", VT::Bool, 5, 0, ""),
                        value("Gamma", VT::Float, 0, 1.5, ""), value("Width", VT::Int, 6, 0, ""),
                        value("Width", VT::Float, 0, 7.0, ""), value("Mode", VT::Enum, 0, 0, "Ultra"),
                        value("mode", VT::Int, 0, 0, ""),      value("Lives", VT::Int, 8, 0, ""),
                        value("Threads", VT::Int, 2, 0, "")};
    // The order matters: the current values are reported before the new ones are set, so
    // script.values holds the starting values. All three commands are handled in one move.
    script.commands = {benchCommand(BC::kCommandGetAllOptions), benchCommand(BC::kCommandGetCurrentOptions),
                       benchCommand(BC::kCommandSetOptions)};
    make("-openautomate x");
    benchmark->move();

    std::vector<std::string> listed;
    for (const BC::OptionInfo& o : script.options) {
        listed.push_back(o.mName + ":" + o.mEnumValue);
        EXPECT_EQ(o.mNumSteps, -1);
    }
    // A choice option is listed once per choice, the others once with an empty choice name: 3 + 3
    // = 6 entries.
    EXPECT_EQ(listed, (std::vector<std::string>{"Mode:Low", "Mode:Mid", "Mode:High",
                                                "Shadows:", "Gamma:", "Width:"}));
    ASSERT_EQ(script.options.size(), 6u);
    EXPECT_EQ(script.options[0].mType, VT::Enum);
    EXPECT_EQ(script.options[3].mType, VT::Bool);
    EXPECT_EQ(script.options[4].mType, VT::Float);
    EXPECT_EQ(script.options[4].mMinFloat, 0.5);
    EXPECT_EQ(script.options[4].mMaxFloat, 2.0);
    EXPECT_EQ(script.options[5].mType, VT::Int);
    EXPECT_EQ(script.options[5].mMaxInt, 8);

    ASSERT_EQ(script.values.size(), 5u); // the CPU option too, the GAME one not
    EXPECT_EQ(script.values[0].mEnum, "Mid");
    EXPECT_EQ(script.values[1].mInt, 0);
    EXPECT_EQ(script.values[2].mFloat, 1.0);
    EXPECT_EQ(script.values[3].mInt, 2);
    EXPECT_EQ(script.values[4].mName, "Threads");

    EXPECT_EQ(owner.mode, 2);
    // The harness sent 5; a nonzero integer sets a bool option.
    EXPECT_TRUE(owner.shadows);
    EXPECT_FLOAT_EQ(owner.gamma, 1.5f);
    EXPECT_EQ(owner.width, 6); // the float value for an integer option was ignored
    // Lives is neither listed nor reported, yet it can be set: the group limits what is told to
    // the harness, not what is taken from it.
    EXPECT_EQ(owner.lives, 8);
    EXPECT_EQ(owner.threads, 2);
    // `app` and `owner` are locals and die before the fixture's members, so the benchmark is ended
    // here while both still exist.
    benchmark.reset();
    harness.reset();
}

TEST_F(BenchmarkModeTest, ToolPageHasAllAndOneCommandPerBenchmark) {
    make("");
    DvPropertyList empty;
    // Without benchmarks no entry is added, not even the heading or "All".
    benchmark->registerToolProperties(&empty);
    EXPECT_TRUE(empty.empty());

    benchmark->addBenchmark(&aTestBase::sDTI, "first", 3);
    benchmark->addBenchmark(&aTestOtherChild::sDTI, "second", 3);
    DvPropertyList list;
    benchmark->registerToolProperties(&list);
    std::vector<std::string> names;
    for (u32 i = 0; i < list.count(); ++i)
        names.emplace_back(list.getAt(i)->mName);
    EXPECT_EQ(names, (std::vector<std::string>{"Benchmark", "All", "", "first", "second", ""}));
    list.findByName("second")->fireEvent();
    EXPECT_EQ(benchmark->getState(), sBenchmark::kStateStart);
    EXPECT_EQ(benchmark->mBenchmarkIndex, 1u);
    EXPECT_FALSE(benchmark->mBenchmarkAll);
    // Fired while "second" is still waiting to start, "All" replaces that choice and begins again
    // at index 0.
    list.findByName("All")->fireEvent();
    EXPECT_EQ(benchmark->mBenchmarkIndex, 0u);
    EXPECT_TRUE(benchmark->mBenchmarkAll);

    DvPropertyList properties;
    benchmark->registerProperties(&properties);
    DvProperty* infos = properties.findByName("BenchmarkInfo");
    ASSERT_NE(infos, nullptr);
    EXPECT_EQ(infos->getCount(), 2u);
    // The index selects which element of the array property getObject() returns.
    infos->mIndex = 1;
    EXPECT_EQ(infos->getObject(), &benchmark->getBenchmark(1));
}

TEST(BenchmarkModeDeathTest, HarnessThatCannotBeLoadedIsFatalWithTheOptionText) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The command line is set inside the statement, which runs in the child process, so this
    // process has nothing to put back. No scripted factory is installed here, so the plug-in named
    // by the option is really looked for.
    EXPECT_EXIT(
        {
            port::setProcessCommandLine("-openautomate \"no such plug-in\"");
            sBenchmark benchmark;
        },
        testing::ExitedWithCode(1), "fatal error: no such plug-in");
}

} // namespace
