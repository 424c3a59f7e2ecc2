/*
 * Runs area benchmarks as a state machine that move() advances by at most one state per call, and
 * answers a harness's commands between runs. A start request, from a tool command or from the
 * command loop, just records the index and kStateStart; later move() calls jump, wait for the
 * area, pause, measure and report. mFrameCount serves both the pause and the measurement, so it is
 * zeroed before each of them. The window thread's allowClose shares the state and mOAEnable with
 * the main thread, which is why both go through atomic accessors, while gBenchmarkLock guards the
 * client factory.
 */
#include "engine/app/shell/benchmark.h"

#include "engine/app/shell/app_shell.h"
#include "engine/app/shell/benchmark_client.h"
#include "engine/app/shell/main_system.h"
#include "engine/app/unit/area.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/system/fatal.h"
#include "port/sys/process.h"

#include <atomic>
#include <cstring>
#include <string>

DV_DEFINE_CLASS(sBenchmark)
DV_DEFINE_CLASS(sBenchmark::BenchmarkInfo)

sBenchmark* sBenchmark::spInstance = nullptr;

namespace {

constexpr u32 kBenchmarkValue = PropertyAttribute::Bookkeeping | PropertyAttribute::Transient;
constexpr u32 kBenchmarkGroup = PropertyAttribute::Transient | PropertyAttribute::Tool0004;
constexpr f32 kBenchmarkMaxFps = 10000.0f;
constexpr const char kBenchmarkOption[] = "-openautomate";

// Constant initialisation makes the lock usable from any static constructor, whatever order the
// translation units are initialised in.
constinit port::CriticalSection gBenchmarkLock;

// The option text after "-openautomate": leading blanks and double quotes skipped, cut at the next
// double quote. Empty when the option is not on the line.
bool benchmarkOptionText(const std::string& line, std::string& text) {
    const size_t at = line.find(kBenchmarkOption);
    if (at == std::string::npos)
        return false;
    // sizeof counts the terminating zero, hence the - 1. With -openautomate "plug a" -x the text
    // is plug a; without the quotes it would be plug a -x, because a blank does not end it. An
    // option with nothing after it still returns true, with empty text.
    size_t begin = at + sizeof(kBenchmarkOption) - 1;
    while (begin < line.size() && (line[begin] == ' ' || line[begin] == '"'))
        ++begin;
    const size_t end = line.find('"', begin);
    text = line.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    return true;
}

// The class or one of its parents is `base`.
bool benchmarkDerivesFrom(const DvDTI* dti, const DvDTI* base) {
    // A null dti fails the loop at once and gives false, so an info whose area class is null
    // counts as no area class.
    for (; dti; dti = dti->parent()) {
        if (dti == base)
            return true;
    }
    return false;
}

bool benchmarkListsCategory(u16 category, bool withCpu) {
    return category == sApp::Item::GROUP_GRAPHICS || category == sApp::Item::GROUP_DISPLAY ||
           (withCpu && category == sApp::Item::GROUP_CPU);
}

// Stands in when no factory supplies a client. Its init fails, which the sBenchmark constructor
// treats as fatal, so the other calls have nothing to do. getNextCommand answers with exit because
// that ends runCommandLoop at once, where a command it keeps looping on would spin forever.
class PlatformBenchmarkClient final : public BenchmarkClient {
public:
    // No harness plug-in format is loadable on this platform.
    bool init(const char*) override { return false; }
    void release() override {}
    Command getNextCommand() override { return Command{kCommandExit, {}}; }
    void addOption(const OptionInfo&) override {}
    void addOptionValue(const OptionValue&) override {}
    bool getNextOption(OptionValue&) override { return false; }
    void addBenchmark(const char*) override {}
    void startBenchmark() override {}
    void displayFrame(f64) override {}
    void endBenchmark() override {}
    void addResultFloat(const char*, f32) override {}
    void sendError(u32, const char*) override {}
};

// Built on first use, so a static constructor elsewhere can already install a factory. Read or
// write the result with gBenchmarkLock held.
BenchmarkClientFactory& benchmarkClientFactory() {
    static BenchmarkClientFactory factory;
    return factory;
}

} // namespace

std::unique_ptr<BenchmarkClient> createPlatformBenchmarkClient() {
    return std::make_unique<PlatformBenchmarkClient>();
}

// Install a factory before sBenchmark is constructed: the constructor makes the client once, and a
// later replacement does not reach an existing system. The returned factory can be passed back in
// to undo the change.
BenchmarkClientFactory setBenchmarkClientFactory(BenchmarkClientFactory factory) {
    port::ScopedLock guard(gBenchmarkLock);
    BenchmarkClientFactory previous = std::move(benchmarkClientFactory());
    benchmarkClientFactory() = std::move(factory);
    return previous;
}

std::unique_ptr<BenchmarkClient> makeBenchmarkClient() {
    BenchmarkClientFactory factory;
    {
        // The factory is copied under the lock and called after the lock is released, so code
        // supplied from outside does not run while benchmark mode is locked.
        port::ScopedLock guard(gBenchmarkLock);
        factory = benchmarkClientFactory();
    }
    std::unique_ptr<BenchmarkClient> client = factory ? factory() : nullptr;
    // An empty factory and one that returns null end the same way, with the platform's client, so
    // the caller can use the result without a null test.
    return client ? std::move(client) : createPlatformBenchmarkClient();
}

port::CriticalSection& sBenchmark::lockOfBenchmarkMode() {
    return gBenchmarkLock;
}

// ---- BenchmarkInfo ----

void sBenchmark::BenchmarkInfo::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    // The property takes the address of the mName pointer, not of the text, so it stays valid when
    // setName points mName elsewhere.
    list->append(DvProperty(this, "mName", PT::CString, kBenchmarkValue, &mName));
    list->append(DvProperty(this, "mMeasureFrame", PT::U32, kBenchmarkValue, &mMeasureFrame));
    list->append(DvProperty(this, "mAvgFPS", PT::F32, kBenchmarkValue, &mAvgFPS));
    list->append(DvProperty(this, "mPrevAvgFPS", PT::F32, kBenchmarkValue, &mPrevAvgFPS));
}

void sBenchmark::BenchmarkInfo::setName(const char* name) {
    // A null name becomes empty text. mName has to be taken again after each assign, since the
    // string may have moved its buffer; set the name through here and not by writing mName.
    mNameText.assign(name ? name : "");
    mName = mNameText.text();
}

// ---- the system ----

sBenchmark::sBenchmark() {
    std::string option;
    if (benchmarkOptionText(port::processCommandLine(), option)) {
        mpClient = makeBenchmarkClient();
        // The option text goes in as an argument, not as the format, so a percent sign in it is
        // printed as it stands. Reaching the next line means the harness is loaded.
        if (!mpClient->init(option.c_str()))
            fatalError("%s", option.c_str());
        mOAEnable = true;
    }
    // Under a harness the first move() asks for commands; otherwise the system idles until
    // startBenchmark is called. A plain write is enough here, as spInstance is not yet set for
    // others to find the object.
    mBenchmarkState = mOAEnable ? kStateCommandLoop : kStateIdle;
    spInstance = this;
}

sBenchmark::~sBenchmark() {
    // Clears the pointer only if it still refers to this object, so destroying an older instance
    // does not unregister a newer one.
    if (spInstance == this)
        spInstance = nullptr;
}

u32 sBenchmark::getState() const {
    // The field is a plain u32 whose address registerProperties hands out, so atomicity is applied
    // at each access. The const_cast is needed because atomic_ref takes a non-const object; load()
    // does not modify it.
    return std::atomic_ref<u32>(const_cast<u32&>(mBenchmarkState)).load();
}

void sBenchmark::setState(u32 state) {
    std::atomic_ref<u32>(mBenchmarkState).store(state);
}

bool sBenchmark::isDrivenByHarness() const {
    return std::atomic_ref<bool>(const_cast<bool&>(mOAEnable)).load();
}

void sBenchmark::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    auto group = [&](const char* name) {
        list->append(DvProperty::makeStructural(this, PT::Group, name, kBenchmarkGroup));
    };
    auto groupEnd = [&] {
        list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", kBenchmarkGroup));
    };
    cSystem::registerProperties(list);
    group("Benchmark Mode");
    list->append(DvProperty(this, "mBenchmarkNum", PT::U32, kBenchmarkValue, &mBenchmarkNum));
    list->append(DvProperty(this, "mBenchmarkIndex", PT::U32, kBenchmarkValue, &mBenchmarkIndex));
    list->append(DvProperty(this, "mBenchmarkAll", PT::Bool, kBenchmarkValue, &mBenchmarkAll));
    list->append(DvProperty(this, "mOAEnable", PT::Bool, kBenchmarkValue, &mOAEnable));
    groupEnd();
    group("Benchmark Status");
    list->append(DvProperty(this, "mBenchmarkState", PT::U32, kBenchmarkValue, &mBenchmarkState));
    list->append(DvProperty(this, "mFrameTime", PT::F32, kBenchmarkValue, &mFrameTime));
    list->append(DvProperty(this, "mMaxFrameTime", PT::U32, kBenchmarkValue, &mMaxFrameTime));
    list->append(DvProperty(this, "mFrameCount", PT::U32, kBenchmarkValue, &mFrameCount));
    groupEnd();
    group("Benchmark Info");
    // One array property stands for the whole table: the count getter gives its length,
    // benchmarkAt its elements. Writing an element goes to ignoreBenchmark and does nothing,
    // because the infos are owned by the fixed array and cannot be replaced.
    list->append(DvProperty(
        this, PT::ClassRef, "BenchmarkInfo", propertyGetter<PT::ClassRef, &sBenchmark::benchmarkAt>(),
        propertySetter<PT::ClassRef, &sBenchmark::ignoreBenchmark>(),
        PropertyAttribute::Array | kBenchmarkValue, propertyCountGetter<&sBenchmark::benchmarkCount>()));
    groupEnd();
}

DvObject* sBenchmark::benchmarkAt(u32 index) {
    return index < mBenchmarkNum && index < kMaxBenchmarks ? &mBenchmark[index] : nullptr;
}

void sBenchmark::registerToolProperties(DvPropertyList* list) {
    using PT = PropertyType;
    if (mBenchmarkNum == 0)
        return;
    list->append(DvProperty::makeStructural(this, PT::PageBegin, "Benchmark"));
    // Each event carries the number that runFromTool receives. 0xFFFFFFFF becomes -1 when cast to
    // s32, which startBenchmark takes as all; the entries below pass their own index.
    list->append(DvProperty::makeEvent(this, "All", PT::Event32, propertyEvent<&sBenchmark::runFromTool>(), 0,
                                       0xFFFFFFFFu));
    list->append(DvProperty::makeStructural(this, PT::Group, ""));
    for (u32 i = 0; i < mBenchmarkNum && i < kMaxBenchmarks; ++i)
        list->append(DvProperty::makeEvent(this, mBenchmark[i].mName, PT::Event32,
                                           propertyEvent<&sBenchmark::runFromTool>(), 0, i));
    list->append(DvProperty::makeStructural(this, PT::PageEnd, ""));
}

bool sBenchmark::addBenchmark(DvDTI* areaClass, const char* name, u32 measureFrames) {
    if (mBenchmarkNum >= kMaxBenchmarks)
        return false;
    // The area class is stored unchecked; jumpToBenchmark tests it when the run starts. Entries
    // are only appended, so an index stays valid once given out.
    BenchmarkInfo& info = mBenchmark[mBenchmarkNum++];
    info.mpAreaClass = areaClass;
    info.setName(name);
    info.mMeasureFrame = measureFrames;
    info.mAvgFPS = info.mPrevAvgFPS = 0.0f;
    return true;
}

bool sBenchmark::allowClose() {
    if (!isDrivenByHarness())
        return true;
    u32 idle = kStateIdle;
    // Compare-and-exchange, because the main thread may change the state at the same moment: only
    // an idle system goes back to the command loop, and a run under way keeps its state. The close
    // is refused in both cases.
    std::atomic_ref<u32>(mBenchmarkState).compare_exchange_strong(idle, kStateCommandLoop);
    return false;
}

void sBenchmark::startBenchmark(s32 index) {
    // The index is not checked here; the kStateStart step does that on the next move(), where a
    // bad one fails through failJump. For example, 3 runs the fourth benchmark alone, and -1 sets
    // mBenchmarkAll and begins at 0.
    setState(kStateStart);
    mBenchmarkAll = index < 0;
    mBenchmarkIndex = index < 0 ? 0 : static_cast<u32>(index);
}

bool sBenchmark::jumpToBenchmark(BenchmarkInfo& info) {
    sArea* areas = sArea::mpInstance;
    if (!areas || !benchmarkDerivesFrom(info.mpAreaClass, &cArea::sDTI))
        return false;
    areas->requestJump(info.mpAreaClass);
    return true;
}

bool sBenchmark::isBenchmarkReady(BenchmarkInfo& info) {
    sArea* areas = sArea::mpInstance;
    if (!areas || !benchmarkDerivesFrom(info.mpAreaClass, &cArea::sDTI))
        return false;
    // The first slot holding a matching area decides, even if that area is not yet initialised and
    // a later slot also matches.
    for (u32 slot = 0; slot < areas->getActiveCount(); ++slot) {
        cArea* area = areas->getArea(slot);
        if (area && benchmarkDerivesFrom(area->getDTI(), info.mpAreaClass))
            return area->mInit;
    }
    return false;
}

void sBenchmark::failJump() {
    // Without a harness the failure shows only as a return to idle. With one, the error is sent
    // first, and the state then stays idle until allowClose hands it back to the command loop.
    if (mpClient && isDrivenByHarness())
        mpClient->sendError(kErrorJumpFailed, "Benchmark jump failed.");
    setState(kStateIdle);
}

void sBenchmark::restoreMainSystem() {
    if (sMain* main = sMain::spInstance) {
        main->setFrameWait(mSavedFrameWait);
        main->mMaxFps = mSavedMaxFps;
    }
}

void sBenchmark::move() {
    sMain* main = sMain::spInstance;
    const bool harness = mpClient && isDrivenByHarness();
    // The state is read once, so a state set in a case takes effect on the next move().
    switch (getState()) {
    case kStateCommandLoop:
        if (harness)
            runCommandLoop();
        break;
    case kStateStart: {
        // A run past the benchmarks in use (none are, unless someone added them) has no area to go
        // to: it fails like a jump that could not be made.
        if (mBenchmarkIndex >= mBenchmarkNum || mBenchmarkIndex >= kMaxBenchmarks) {
            failJump();
            break;
        }
        BenchmarkInfo& info = mBenchmark[mBenchmarkIndex];
        if (!jumpToBenchmark(info)) {
            failJump();
            break;
        }
        setState(kStateWaitReady);
        mFrameTime = 0.0f;
        // The measuring length is a sum of delta times and not a count of calls: at a delta of
        // 0.5, a length of 600 takes 1200 calls.
        mMaxFrameTime = info.mMeasureFrame;
        mFrameCount = 0;
        // Keeps the last result for comparison before this run overwrites mAvgFPS: after a run at
        // 58, the next one starts with mPrevAvgFPS at 58.
        info.mPrevAvgFPS = info.mAvgFPS;
        break;
    }
    case kStateWaitReady:
        if (mBenchmarkIndex < mBenchmarkNum && isBenchmarkReady(mBenchmark[mBenchmarkIndex])) {
            setState(kStatePause);
            mFrameCount = 0;
            if (main) {
                // Save before changing: restoreMainSystem puts these two values back after the
                // report. The frame wait and the usual rate limit would otherwise cap the average
                // being measured.
                mSavedFrameWait = main->mFrameWait;
                mSavedMaxFps = main->mMaxFps;
                main->setFrameWait(false);
                main->mMaxFps = kBenchmarkMaxFps;
            }
        }
        break;
    case kStatePause:
        if (main)
            main->mPause = true;
        // The count is raised before the test, so calls 1 to 20 leave the game paused and the 21st
        // releases it. Measuring then begins on the 22nd, with the harness already told of the
        // start.
        if (++mFrameCount > kPauseFrames) {
            mFrameCount = 0;
            if (main)
                main->mPause = false;
            if (harness)
                mpClient->startBenchmark();
            setState(kStateMeasure);
        }
        break;
    case kStateMeasure: {
        // Called before this frame's delta is added, so the first measured frame is reported at
        // time 0.
        if (harness)
            mpClient->displayFrame(mFrameTime);
        const f32 fps = main ? main->mFps : 60.0f;
        mFrameTime += main ? main->mDeltaTime : 1.0f;
        ++mFrameCount;
        // Reduces to fps * mFrameCount / mFrameTime. With fps at 60 and 120 frames of delta 0.5,
        // mFrameTime is 60 and the average 120. It is recomputed each frame, so the property shows
        // a running value. Without a main system, the fallbacks of 60 and 1.0 give 60.
        getBenchmark(mBenchmarkIndex).mAvgFPS =
            1000.0f / ((1000.0f / fps) * mFrameTime / static_cast<f32>(mFrameCount));
        // Tested after adding the frame, so even a length of 0 measures one frame and has an
        // average to report.
        if (mFrameTime >= static_cast<f32>(mMaxFrameTime))
            setState(kStateReport);
        break;
    }
    case kStateReport: {
        BenchmarkInfo& info = getBenchmark(mBenchmarkIndex);
        // A harness gets the result before the end of the benchmark, and control returns to its
        // command loop after this one run. Stepping to the next index under mBenchmarkAll belongs
        // to runs without a harness.
        if (harness) {
            mpClient->addResultFloat("AvgFPS", info.mAvgFPS);
            mpClient->endBenchmark();
            setState(kStateCommandLoop);
        } else if (mBenchmarkAll && mBenchmarkIndex + 1 < mBenchmarkNum) {
            ++mBenchmarkIndex;
            setState(kStateStart);
        } else {
            setState(kStateIdle);
        }
        // Restored between the benchmarks of a full run too. The next start waits for a later
        // move(), so its save reads the restored values and not the benchmark's own.
        restoreMainSystem();
        break;
    }
    default:
        break;
    }
}

// ---- the harness's commands ----

void sBenchmark::runCommandLoop() {
    // Stays on the main thread, answering queries one after another, until a command changes the
    // state; game frames do not advance meanwhile.
    for (;;) {
        const BenchmarkClient::Command command = mpClient->getNextCommand();
        switch (command.mType) {
        case BenchmarkClient::kCommandExit:
            mpClient->release();
            // Cleared before the exit request, so that allowClose stops refusing the window's
            // close. The client object remains, but move() and failJump also test this flag and no
            // longer call it.
            std::atomic_ref<bool>(mOAEnable).store(false);
            setState(kStateIdle);
            if (sMain* main = sMain::spInstance)
                main->requestExit();
            return;
        case BenchmarkClient::kCommandRun:
            // Leaves the loop so the game runs normally. The harness gets control back when
            // allowClose finds the system idle.
            setState(kStateIdle);
            return;
        case BenchmarkClient::kCommandGetAllOptions:
            listAllOptions();
            break;
        case BenchmarkClient::kCommandGetCurrentOptions:
            listCurrentOptions();
            break;
        case BenchmarkClient::kCommandSetOptions:
            setOptions();
            break;
        case BenchmarkClient::kCommandGetBenchmarks:
            for (u32 i = 0; i < mBenchmarkNum && i < kMaxBenchmarks; ++i)
                mpClient->addBenchmark(mBenchmark[i].mName);
            break;
        case BenchmarkClient::kCommandRunBenchmark: {
            // Names are compared exactly, and the first match wins when two benchmarks share one.
            s32 found = -1;
            for (u32 i = 0; i < mBenchmarkNum && i < kMaxBenchmarks && found < 0; ++i) {
                if (command.mBenchmarkName == mBenchmark[i].mName)
                    found = static_cast<s32>(i);
            }
            // An unknown name runs them all.
            startBenchmark(found);
            return;
        }
        default:
            break;
        }
    }
}

namespace {

// Every option of the graphics and display categories (and the processor one, `withCpu`), in the
// table's order.
template <class Visit> void forEachBenchmarkOption(bool withCpu, Visit visit) {
    const sApp* app = sApp::spInstance;
    if (!app)
        return;
    for (u32 i = 0; i < app->getItemCount(); ++i) {
        sApp::Item* item = app->getItem(i);
        if (item && benchmarkListsCategory(item->mCategory, withCpu))
            visit(*item);
    }
}

// The first option named exactly `name`, of any category; null when none is.
sApp::Item* findBenchmarkOption(const std::string& name) {
    const sApp* app = sApp::spInstance;
    for (u32 i = 0; app && i < app->getItemCount(); ++i) {
        sApp::Item* item = app->getItem(i);
        // An option without a name is passed over, since comparing a std::string with a null
        // pointer is undefined.
        if (item && item->name() && name == item->name())
            return item;
    }
    return nullptr;
}

} // namespace

void sBenchmark::listAllOptions() {
    using VT = BenchmarkClient::ValueType;
    forEachBenchmarkOption(false, [&](const sApp::Item& item) {
        BenchmarkClient::OptionInfo option;
        option.mName = item.name();
        switch (item.mKind) {
        case sApp::Item::kChoice:
            option.mType = VT::Enum;
            // One OptionInfo is reused: the name and type stay, and only mEnumValue changes from
            // choice to choice. The return then skips the shared addOption below, which would send
            // the last choice twice.
            for (u32 c = 0; c < item.getChoiceCount(); ++c) {
                option.mEnumValue = item.getChoice(c).name;
                mpClient->addOption(option);
            }
            return;
        case sApp::Item::kFloat:
            option.mType = VT::Float;
            option.mMinFloat = item.mMinimum.f;
            option.mMaxFloat = item.mMaximum.f;
            break;
        case sApp::Item::kInt:
            option.mType = VT::Int;
            option.mMinInt = item.mMinimum.i;
            option.mMaxInt = item.mMaximum.i;
            break;
        case sApp::Item::kBool:
            option.mType = VT::Bool;
            break;
        default:
            return;
        }
        mpClient->addOption(option);
    });
}

void sBenchmark::listCurrentOptions() {
    using VT = BenchmarkClient::ValueType;
    // True adds the processor category, which listAllOptions leaves out, so the harness can
    // receive values for options it was not offered there.
    forEachBenchmarkOption(true, [&](const sApp::Item& item) {
        BenchmarkClient::OptionValue value;
        value.mName = item.name();
        switch (item.mKind) {
        case sApp::Item::kChoice: {
            // A value that is none of the choices is not reported.
            value.mType = VT::Enum;
            bool found = false;
            for (u32 c = 0; c < item.getChoiceCount() && !found; ++c) {
                found = static_cast<s32>(item.getChoice(c).value) == item.getInt();
                if (found)
                    value.mEnum = item.getChoice(c).name;
            }
            if (!found)
                return;
            break;
        }
        case sApp::Item::kBool:
            value.mType = VT::Bool;
            value.mInt = item.getBool() ? 1 : 0;
            break;
        case sApp::Item::kInt:
            value.mType = VT::Int;
            value.mInt = item.getInt();
            break;
        case sApp::Item::kFloat:
            value.mType = VT::Float;
            value.mFloat = item.getFloat();
            break;
        default:
            return;
        }
        mpClient->addOptionValue(value);
    });
}

void sBenchmark::setOptions() {
    using VT = BenchmarkClient::ValueType;
    // Each value is applied only if its type fits the option's kind; a mismatch, an unknown option
    // or an unknown choice name changes nothing, and the loop goes on to the next value. The
    // lookup covers every category, not just the listed ones.
    BenchmarkClient::OptionValue value;
    while (mpClient->getNextOption(value)) {
        sApp::Item* item = findBenchmarkOption(value.mName);
        if (!item)
            continue;
        if (item->mKind == sApp::Item::kChoice && value.mType == VT::Enum) {
            for (u32 c = 0; c < item->getChoiceCount(); ++c) {
                const sApp::Item::Choice choice = item->getChoice(c);
                if (value.mEnum == choice.name) {
                    // The harness sends the choice's name, while the option stores the choice's
                    // value, so the name is translated here, the reverse of listCurrentOptions.
                    item->setInt(static_cast<s32>(choice.value));
                    break;
                }
            }
        } else if (item->mKind == sApp::Item::kBool && value.mType == VT::Bool) {
            item->setBool(value.mInt != 0);
        } else if (item->mKind == sApp::Item::kInt && value.mType == VT::Int) {
            item->setInt(value.mInt);
        } else if (item->mKind == sApp::Item::kFloat && value.mType == VT::Float) {
            item->setFloat(static_cast<f32>(value.mFloat));
        }
    }
}
