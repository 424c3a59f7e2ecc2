#include "game/shell/game_entry.h"

#include "engine/app/shell/app_shell.h"
#include "engine/core/memory/allocator.h"
#include "engine/core/memory/scalable_allocator.h"
#include "engine/core/reflection/property_list.h"
#include "engine/geometry/dynamic_bvh.h"
#include "game/shell/class_heap_table.h"
#include "game/shell/class_registration.h"
#include "game/shell/skeleton_main.h"
#include "platform/arcade/platform_link.h"
#include "platform/arcade/system/varika_system.h"
#include "port/gpu/display_clock.h"
#include "port/keybridge/key_bridge.h"
#include "port/sys/clock.h"
#include "port/sys/filesystem.h"
#include "port/sys/log.h"
#include "port/sys/process.h"
#include "port/window/window_system.h"

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>

namespace {

constexpr u32 kDefaultHandOverWaitMs = 3000;
constexpr u32 kTestModeHeapBytes = 0x4000000;

u32 gFrameLimit = 0;
std::atomic<bool> gStopRequested{false};
std::atomic<int> gGameExitCode{0};

constexpr u32 kLongestShotInterval = 86400;

bool parseCount(const char* text, u64 limit, u32& value) {
    const char* end = text + std::strlen(text);
    u64 parsed = 0;
    auto [ptr, ec] = std::from_chars(text, end, parsed);
    if (ec != std::errc() || ptr != end || ptr == text || parsed == 0 || parsed > limit)
        return false;
    value = static_cast<u32>(parsed);
    return true;
}

} // namespace

bool parseGameOptions(int argc, const char* const* argv, GameEntryOptions& options, std::string& error) {
    GameEntryOptions parsed;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool takesValue = argument == "--frames" || argument == "--shots" || argument == "--shot-every";
        if (takesValue && i + 1 >= argc) {
            error = argument + (argument == "--shots" ? " needs a folder" : " needs a number");
            return false;
        }
        if (argument == "--frames") {
            if (!parseCount(argv[++i], 0xFFFFFFFFull, parsed.frames)) {
                error = std::string("--frames ") + argv[i] + ": not a number from 1 to 4294967295";
                return false;
            }
        } else if (argument == "--shots") {
            parsed.record.shotsFolder = argv[++i];
            if (parsed.record.shotsFolder.empty()) {
                error = "--shots needs a folder";
                return false;
            }
        } else if (argument == "--shot-every") {
            if (!parseCount(argv[++i], kLongestShotInterval, parsed.record.shotEverySeconds)) {
                error = std::string("--shot-every ") + argv[i] + ": not a number of seconds from 1 to 86400";
                return false;
            }
        } else if (argument == "--frame-log") {
            parsed.record.frameLog = true;
        } else if (argument == "--fast") {
            parsed.fast = true;
        } else if (argument == "--help" || argument == "-h") {
            parsed.help = true;
        } else {
            error = "unknown argument " + argument;
            return false;
        }
    }
    options = parsed;
    return true;
}

const char* gameUsage() {
    return "usage: game [--frames N] [--shots DIR [--shot-every S]] [--frame-log] [--fast] [--help]";
}

s32 runProcessAndWait(const std::string& program, const std::string& folder,
                      const std::vector<std::string>& arguments) {
    // A game killed outright must not leave the test mode running on its own; one asked to stop
    // ends it first (it finishes a save it is writing).
    const u32 pid = port::startProcess(program, arguments, folder, port::ChildLifetime::EndsWithParent);
    if (pid == 0) {
        PORT_LOG_ERROR("game", "%s could not be started", program.c_str());
        return 0;
    }
    return port::waitForProcessUnlessStopped(pid, gameStopRequested);
}

std::string testModeProgramPath() {
    if (const char* setting = std::getenv("TEST_MODE_PROGRAM"); setting != nullptr && *setting != '\0')
        return port::toEnginePath(setting);
    std::string self = port::ownProgramPath();
    const size_t slash = self.rfind('\\');
    return (slash == std::string::npos ? std::string() : self.substr(0, slash)) + "\\test";
}

u32 handOverWaitMs() {
    const char* setting = std::getenv("GAME_HAND_OVER_WAIT_MS");
    if (setting == nullptr || *setting == '\0')
        return kDefaultHandOverWaitMs;
    const char* end = setting + std::strlen(setting);
    u32 value = 0;
    auto [ptr, ec] = std::from_chars(setting, end, value);
    if (ec != std::errc() || ptr != end) {
        PORT_LOG_WARNING("game", "GAME_HAND_OVER_WAIT_MS %s is not a number of ms; waiting %u ms", setting,
                         kDefaultHandOverWaitMs);
        return kDefaultHandOverWaitMs;
    }
    return value;
}

WindowSize windowSizeFor(u32 resolution) {
    // The shell has two sizes; another value takes the larger, and the operator is told so.
    if (resolution > 1)
        PORT_LOG_WARNING("game",
                         "Resolution %u is neither 0 (640 x 480) nor 1 (1280 x 768): 1280 x 768 is used",
                         resolution);
    return resolution != 0 ? WindowSize{1280, 768} : WindowSize{640, 480};
}

std::vector<std::string> testModeArguments(const std::string& shotsFolder) {
    if (shotsFolder.empty())
        return {};
    return {"--screenshot", (std::filesystem::path(shotsFolder) / "test-mode.png").string()};
}

s32 runTestModeHandOver(const std::string& folder, const std::string& shotsFolder) {
    // The game's heaps went with the application's systems: the shell link gets a heap of its own.
    void* memory = allocateWithClassAllocator(sizeof(DvScalableAllocator), 16);
    if (memory != nullptr) {
        auto* global = new (memory) DvScalableAllocator();
        global->initEx("Global", 0, kTestModeHeapBytes, kAllocAttrLock | kAllocAttrLockWhenShared, 6, 8);
        setAllocatorTableEntry(kMemGlobal, global);
    }
    s32 result = 0;
    {
        PlatformLink link(0);
        link.notifyTestModeEnter(0);
        result = runProcessAndWait(testModeProgramPath(), folder, testModeArguments(shotsFolder));
        // Stopped, the operator did not leave the test mode: the shell is not told of a leave and
        // so does not start the game again.
        if (!gameStopRequested())
            link.notifyTestModeLeave();
    }
    destroyAllocators();
    port::sleepMs(handOverWaitMs());
    return result;
}

int runGameEntry(const GameEntryOptions& options) {
    // The resource manager makes its folder the current one; the test mode runs in the folder the
    // game was started in, which holds its texts and music.
    std::string startFolder;
    if (!port::currentDirectory(startFolder))
        startFolder.clear();
    // The audio servers need no registration here: the sound port is the program's own.
    {
        PlatformLink link(0);
        Resolution = static_cast<s32>(link.resolution());
    }
    // The window takes its size from Resolution; the display mode is never changed. The wait stays,
    // for the shell that expects it.
    port::sleepMs(handOverWaitMs());
    setGameFrameLimit(options.frames);
    port::gpu::setPresentPacing(!options.fast);
    if (!options.record.shotsFolder.empty()) {
        std::error_code failure;
        std::filesystem::create_directories(options.record.shotsFolder, failure);
        if (failure) {
            PORT_LOG_ERROR("game", "--shots %s: %s", options.record.shotsFolder.c_str(),
                           failure.message().c_str());
            return 1;
        }
    }
    // The engine's folder becomes the current one later on: the pictures' folder is fixed now.
    GameRunRecordOptions record = options.record;
    if (!record.shotsFolder.empty())
        record.shotsFolder = std::filesystem::absolute(record.shotsFolder).string();
    setGameRunRecord(record);
    registerAllClasses();

    int result;
    {
        sApp app;
        buildClassHeapTable();
        app.setWindowSystem(port::createWindowSystem());
        // On the simulated cabinet the window's keys are its controls.
        std::unique_ptr<port::IoBoardKeyBridge> keys = port::IoBoardKeyBridge::fromSetting();
        if (keys != nullptr)
            keys->attachToWindowPump();
        const WindowSize size = windowSizeFor(static_cast<u32>(Resolution));
        PORT_LOG_INFO("game", "windows on %s, %d x %d%s", app.windowSystem()->backendName(), size.width,
                      size.height, options.frames != 0 ? "; stops after the frames asked" : "");
        if (!app.init("DOVRANE", "DOVRANE", &sSkeletonMain::sDTI, sApp::WindowOptions{true, 0, 0}))
            return 1;
        result = app.run();
    }
    if (gameExitCode() != 0)
        result = gameExitCode();
    std::string pictureError;
    if (!finishGameRunRecord(pictureError))
        PORT_LOG_ERROR("game", "%s: %s", "screen-last.png", pictureError.c_str());
    // The main system's last step, taken once the shell has deleted its options too.
    releasePropertyPages();
    freeQueryStacks();
    destroyAllocators();
    if (gTestModeRequested != 0 && !gameStopRequested())
        runTestModeHandOver(startFolder, record.shotsFolder);
    return result;
}

u32 gameFrameLimit() {
    return gFrameLimit;
}

void setGameExitCode(int code) {
    gGameExitCode.store(code, std::memory_order_relaxed);
}

int gameExitCode() {
    return gGameExitCode.load(std::memory_order_relaxed);
}

void setGameFrameLimit(u32 frames) {
    gFrameLimit = frames;
}

void requestGameStop() {
    gStopRequested.store(true, std::memory_order_relaxed);
}

bool gameStopRequested() {
    return gStopRequested.load(std::memory_order_relaxed);
}

void clearGameStopRequest() {
    gStopRequested.store(false, std::memory_order_relaxed);
}
