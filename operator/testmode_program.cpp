#include "operator/testmode_program.h"

#include "operator/data_manager.h"
#include "operator/language_text.h"
#include "operator/service/testmode_service.h"
#include "operator/testmode_backends.h"
#include "operator/testmode_screens.h"

#include "platform/arcade/platform_link.h"
#include "platform/arcade/qel_io.h"
#include "platform/arcade/settings_records.h"
#include "platform/savedata/save_store.h"
#include "port/audio/audio_engine.h"
#include "port/gpu/png_file.h"
#include "port/sys/clock.h"
#include "port/sys/log.h"
#include "port/window/canvas.h"
#include "port/window/window_system.h"

#include <signal.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr const char* kProgramLog = "testmode";
constexpr u32 kPassSleepMs = 16;

enum class ExitState { Running, Saving, Finished };

// Writes through a temporary file renamed over the target, so a reader never sees half a picture.
bool writeScreenshot(const port::Canvas& canvas, const std::string& path) {
    std::vector<u8> rgba(static_cast<size_t>(canvas.width()) * canvas.height() * 4);
    const u32* pixels = canvas.pixels();
    for (size_t i = 0; i < rgba.size() / 4; ++i) {
        rgba[i * 4] = static_cast<u8>(pixels[i] >> 16);
        rgba[i * 4 + 1] = static_cast<u8>(pixels[i] >> 8);
        rgba[i * 4 + 2] = static_cast<u8>(pixels[i]);
        rgba[i * 4 + 3] = 255;
    }
    const std::string temporary = path + ".tmp";
    std::string error;
    if (!port::gpu::writeRgbaPng(temporary, canvas.width(), canvas.height(), rgba.data(), error)) {
        PORT_LOG_WARNING(kProgramLog, "screenshot: %s", error.c_str());
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        PORT_LOG_WARNING(kProgramLog, "screenshot: %s cannot be replaced", path.c_str());
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

u64 pictureHash(const port::Canvas& canvas) {
    u64 hash = 1469598103934665603ull;
    const u32* p = canvas.pixels();
    const size_t n = static_cast<size_t>(canvas.width()) * canvas.height();
    for (size_t i = 0; i < n; ++i)
        hash = (hash ^ p[i]) * 1099511628211ull;
    return hash;
}

volatile sig_atomic_t gEndRequested = 0;

extern "C" void requestEndOnSignal(int) {
    gEndRequested = 1;
}

// SIGTERM and SIGHUP ask for the end while the program runs; the handlers it found come back after.
class EndSignals {
public:
    EndSignals() {
        struct sigaction action {};
        action.sa_handler = requestEndOnSignal;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < kCount; ++i)
            sigaction(kSignals[i], &action, &mPrevious[i]);
    }
    ~EndSignals() {
        for (size_t i = 0; i < kCount; ++i)
            sigaction(kSignals[i], &mPrevious[i], nullptr);
    }
    EndSignals(const EndSignals&) = delete;
    EndSignals& operator=(const EndSignals&) = delete;

private:
    static constexpr size_t kCount = 2;
    static constexpr int kSignals[kCount] = {SIGTERM, SIGHUP};
    struct sigaction mPrevious[kCount];
};

bool settingOn(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

} // namespace

void requestTestModeEnd() {
    gEndRequested = 1;
}

bool testModeEndRequested() {
    return gEndRequested != 0;
}

void applyNetworkTimeWindow(QelKivra& service, const u8* systemRecord) {
    if (systemRecord == nullptr || hx::recordWord(systemRecord, SystemSetting::kOpenHoursOn) == 0)
        return;
    auto low = [&](u32 word) { return static_cast<s32>(hx::recordWord(systemRecord, word) & 0xFFFF); };
    service.setOpenHours(low(SystemSetting::kOpenHour), low(SystemSetting::kOpenMinute),
                         low(SystemSetting::kCloseHour), low(SystemSetting::kCloseMinute),
                         low(SystemSetting::kCloseWarning));
}

bool ExitSaveWatch::finished(u32 nowMs, bool storeIdle, bool saveSucceeded) {
    if (mFinished)
        return true;
    if (storeIdle) {
        mFinished = true;
        if (!saveSucceeded) {
            PORT_LOG_ERROR(kProgramLog, "the settings were not all saved at exit");
            mExitCode = 1;
        }
    } else if (nowMs - mBeganMs >= mLimitMs) {
        PORT_LOG_ERROR(kProgramLog, "the exit save did not finish in %u ms", mLimitMs);
        mFinished = true;
        mExitCode = 1;
    }
    return mFinished;
}

bool parseTestModeOptions(int argc, char** argv, TestModeOptions& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--status") {
            options.status = true;
        } else if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--screenshot" && i + 1 < argc) {
            options.screenshotPath = argv[++i];
            if (options.screenshotPath.empty()) {
                error = "--screenshot needs a path";
                return false;
            }
        } else if (arg == "--passes" && i + 1 < argc) {
            const char* text = argv[++i];
            const char* end = text + std::strlen(text);
            s64 value = 0;
            const auto [at, ec] = std::from_chars(text, end, value);
            if (ec != std::errc() || at != end || value < 0) {
                error = std::string("--passes takes a count of 0 or more, not \"") + text + "\"";
                return false;
            }
            options.passes = value;
        } else if (arg == "test") {
            // The game starts the program with this command line; it is not read.
        } else {
            error = "unknown option \"" + arg + "\"";
            return false;
        }
    }
    return true;
}

namespace {

// What the program holds between its passes, in the order it is made.
struct TestModeProgram {
    explicit TestModeProgram(const TestModeOptions& programOptions) : options(programOptions) {}

    const TestModeOptions& options;
    s32 width = 640, height = 480;
    IQelIO* io = nullptr;
    hx::HXDataManager* managerForGenerator = nullptr;
    std::unique_ptr<TestModeKivraConfigGenerator> generator;
    std::unique_ptr<TestModeService> service;
    std::unique_ptr<port::WindowSystem> windows;
    port::WindowId window = 0;
    std::unique_ptr<hx::TestModeData> data;
    bool dataApplied = false;
    std::unique_ptr<port::Canvas> canvas;
    std::unique_ptr<port::audio::Engine> engine;
    std::unique_ptr<hx::TestModeSoundDevice> sound;
    u32 savedVolume = 0;
    std::unique_ptr<hx::HXTestModeRenderText_Canvas> text;
    std::unique_ptr<hx::HXTestModeRenderSprite_Canvas> sprite;
    std::unique_ptr<hx::HXTestModeInput_QelIO> input;
    std::unique_ptr<hx::HXTestModeBGM_Sound> bgm;
    std::unique_ptr<hx::HXTestModeSE_Sound> se;
    std::unique_ptr<TestModeForms> forms;

    ExitState exitState = ExitState::Running;
    ExitSaveWatch exitSave;
    // Waits for a save under way once the end was asked for from outside.
    ExitSaveWatch endSave;
    bool endSeen = false;
    int exitCode = 0;
    bool quit = false;
    u64 lastPicture = 0;
    bool pictureWritten = false;
    std::string lastStatus;
    s64 pass = 0;
};

// True once every data block is idle; the first time, the loaded data is applied.
bool waitForDataLoads(TestModeProgram& p) {
    if (!p.data->manager.allIdle())
        return false;
    if (!p.dataApplied) {
        p.data->manager.applyLoaded();
        p.dataApplied = true;
    }
    return true;
}

// One step of the exit sequence; true when the program is to quit.
bool testModeExitStep(TestModeProgram& p) {
    if (p.forms == nullptr)
        return false;
    switch (p.exitState) {
    case ExitState::Running:
        if (p.forms->root->step() != 0) {
            p.exitState = ExitState::Saving;
            p.exitSave.begin(port::millisecondTime());
            p.data->manager.saveAll();
        }
        return false;
    case ExitState::Saving: {
        // Idle first: the result is only meaningful once every block is done.
        const bool idle = p.data->manager.allIdle();
        if (!p.exitSave.finished(port::millisecondTime(), idle, idle && p.data->manager.lastSaveSucceeded()))
            return false;
        p.exitState = ExitState::Finished;
        p.exitCode = p.exitSave.exitCode();
        return true;
    }
    case ExitState::Finished:
        return false;
    }
    return false;
}

// The program was asked to end from outside: it quits once no save is being written, so a save
// under way (from a settings screen or the exit sequence) is on the disk whole first.
void followEndRequest(TestModeProgram& p) {
    if (!testModeEndRequested() || p.quit)
        return;
    const u32 now = port::millisecondTime();
    if (!p.endSeen) {
        p.endSeen = true;
        p.endSave.begin(now);
        PORT_LOG_INFO(kProgramLog, "asked to end; ending once no save is being written");
    }
    // The exit sequence's own save keeps its own limit and result.
    if (p.exitState == ExitState::Saving)
        return;
    if (p.endSave.finished(now, p.data->manager.allIdle(), true)) {
        p.exitCode = p.endSave.exitCode();
        p.quit = true;
    }
}

// The form tree into the back buffer, while the program runs.
void drawTestModeForms(TestModeProgram& p) {
    p.canvas->fillRect(0, 0, p.width, p.height, 0);
    if (p.exitState == ExitState::Running)
        p.forms->root->draw();
}

// One pass of the main loop.
void testMainLoop(TestModeProgram& p) {
    if (p.io != nullptr)
        p.io->update();
    if (testModeExitStep(p))
        p.quit = true;
    followEndRequest(p);
    drawTestModeForms(p);
    p.windows->present(p.window, *p.canvas);
    // The blank screen of the exit sequence is not one to keep: the picture stays the last screen
    // the operator saw.
    if (!p.options.screenshotPath.empty() && p.exitState == ExitState::Running) {
        const u64 hash = pictureHash(*p.canvas);
        if (!p.pictureWritten || hash != p.lastPicture) {
            p.pictureWritten = writeScreenshot(*p.canvas, p.options.screenshotPath);
            p.lastPicture = hash;
        }
    }
    if (p.options.status && p.exitState == ExitState::Running) {
        char keys[16];
        std::snprintf(keys, sizeof keys, " keys %03x", p.input->current());
        const std::string status = p.forms->mainMenu->describe() + keys;
        if (status != p.lastStatus) {
            std::printf("screen %s\n", status.c_str());
            std::fflush(stdout);
            p.lastStatus = status;
        }
    }
    p.service->poll();

    port::WindowEvent event;
    while (p.windows->pollEvent(event)) {
        if (event.type == port::WindowEventType::Close)
            p.quit = true; // like a closed window: no exit save
    }
    ++p.pass;
    if (p.options.passes >= 0 && p.pass >= p.options.passes)
        p.quit = true;
}

// The form tree and its screens; the exit state becomes finished.
void freeTestModeForms(TestModeProgram& p) {
    p.forms.reset();
    p.exitState = ExitState::Finished;
}

// The record owners and the data manager.
void freeTestModeData(TestModeProgram& p) {
    p.managerForGenerator = nullptr;
    p.data.reset();
}

} // namespace

int testWinMain(const TestModeOptions& options) {
    gEndRequested = 0;
    EndSignals endSignals;
    TestModeProgram p(options);
    {
        PlatformLink link(0);
        if (link.resolution() != 0)
            p.width = 1280, p.height = 768;
    }

    saveStoreInit(kSaveMakerName, kSaveGameIdentifier, saveStorePassPhrase(), kSaveDrive);
    p.io = createQelIO("COM2", 0);
    if (p.io != nullptr)
        p.io->open();

    p.generator = std::make_unique<TestModeKivraConfigGenerator>(p.managerForGenerator);
    p.service = std::make_unique<TestModeService>(p.io, *p.generator);

    // Undoes what start-up made so far, last first.
    auto releaseEarly = [&]() {
        p.service.reset();
        if (p.io != nullptr) {
            p.io->close();
            p.io->release();
        }
        saveStoreShutdown();
    };

    p.windows = options.makeWindows ? options.makeWindows() : port::createWindowSystem();
    port::WindowDesc desc;
    desc.title = "TestMode";
    desc.clientWidth = p.width;
    desc.clientHeight = p.height;
    p.window = p.windows->createWindow(desc);
    if (p.window == 0) {
        PORT_LOG_ERROR(kProgramLog, "the window cannot be made");
        p.windows.reset();
        releaseEarly();
        return 1;
    }
    const bool fullScreen = !p.windows->headless() && !settingOn("TESTMODE_WINDOWED");
    if (fullScreen) {
        p.windows->setFullScreen(p.window, true, p.width, p.height);
        p.windows->showCursor(false);
        // The display settles after the mode change; an end asked for meanwhile need not wait.
        for (u32 waited = 0; waited < 3000 && !testModeEndRequested(); waited += kPassSleepMs)
            port::sleepMs(kPassSleepMs);
    }

    while (!loadLanguageFileAsync())
        port::sleepMs(kPassSleepMs);
    p.data = hx::loadTestModeData();
    p.managerForGenerator = &p.data->manager;
    while (!waitForDataLoads(p))
        port::sleepMs(kPassSleepMs);

    applyNetworkTimeWindow(p.service->manager(), p.data->manager.blockData(kSystemSettingBlock));

    p.canvas = std::make_unique<port::Canvas>(static_cast<u32>(p.width), static_cast<u32>(p.height));
    {
        std::string error;
        std::shared_ptr<const port::CellFont> font = port::openCellFont(port::defaultCellFontPath(), error);
        if (font == nullptr)
            PORT_LOG_WARNING(kProgramLog, "no font (%s); texts are not drawn", error.c_str());
        p.canvas->setFont(std::move(font));
    }

    p.engine = port::audio::createEngine(port::audio::openAudioOutput());
    p.sound = hx::createEngineSoundDevice(*p.engine);
    p.savedVolume = p.sound->volumeWord();

    p.text = std::make_unique<hx::HXTestModeRenderText_Canvas>(*p.canvas);
    p.sprite = std::make_unique<hx::HXTestModeRenderSprite_Canvas>(*p.canvas);
    p.input = std::make_unique<hx::HXTestModeInput_QelIO>(p.io);
    p.bgm = std::make_unique<hx::HXTestModeBGM_Sound>(*p.sound, "");
    p.bgm->checkMusicFiles();
    p.se = std::make_unique<hx::HXTestModeSE_Sound>(*p.sound);

    TestModeContext context{LanguageTextTable::table(), p.data->manager, p.width, p.height, p.io,
                            &p.service->manager()};
    p.forms = buildTestModeForms(context);
    hx::HXTestModeRoot& root = *p.forms->root;
    root.setText(p.text.get());
    root.setSprite(p.sprite.get());
    root.setInput(p.input.get());
    root.setBGM(p.bgm.get());
    root.setSE(p.se.get());

    while (!p.quit) {
        testMainLoop(p);
        if (!p.quit)
            port::sleepMs(kPassSleepMs);
    }
    if (options.status) {
        std::printf("exit %d\n", p.exitCode);
        std::fflush(stdout);
    }

    freeTestModeForms(p);
    freeTestModeData(p);
    p.sound->setVolumeWord(p.savedVolume);
    p.se.reset();
    p.bgm.reset();
    p.input.reset();
    p.sprite.reset();
    p.text.reset();
    p.sound.reset();
    p.engine.reset();
    p.canvas.reset();
    p.windows->destroyWindow(p.window);
    p.windows.reset();
    if (p.io != nullptr)
        p.io->close();
    p.service.reset();
    if (p.io != nullptr)
        p.io->release();
    saveStoreShutdown();
    return p.exitCode;
}
