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

bool settingOn(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

} // namespace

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

int runTestMode(const TestModeOptions& options) {
    s32 width = 640, height = 480;
    {
        PlatformLink link(0);
        if (link.resolution() != 0)
            width = 1280, height = 768;
    }

    saveStoreInit(kSaveMakerName, kSaveGameIdentifier, saveStorePassPhrase(), kSaveDrive);
    IQelIO* io = createQelIO("COM2", 0);
    if (io != nullptr)
        io->open();

    hx::HXDataManager* managerForGenerator = nullptr;
    TestModeKivraConfigGenerator generator(managerForGenerator);
    auto service = std::make_unique<TestModeService>(io, generator);

    // Undoes what start-up made so far, last first.
    auto releaseEarly = [&]() {
        service.reset();
        if (io != nullptr) {
            io->close();
            io->release();
        }
        saveStoreShutdown();
    };

    std::unique_ptr<port::WindowSystem> windows =
        options.makeWindows ? options.makeWindows() : port::createWindowSystem();
    port::WindowDesc desc;
    desc.title = "TestMode";
    desc.clientWidth = width;
    desc.clientHeight = height;
    const port::WindowId window = windows->createWindow(desc);
    if (window == 0) {
        PORT_LOG_ERROR(kProgramLog, "the window cannot be made");
        windows.reset();
        releaseEarly();
        return 1;
    }
    const bool fullScreen = !windows->headless() && !settingOn("TESTMODE_WINDOWED");
    if (fullScreen) {
        windows->setFullScreen(window, true, width, height);
        windows->showCursor(false);
        port::sleepMs(3000); // the display settles after the mode change
    }

    while (!loadLanguageFileAsync())
        port::sleepMs(kPassSleepMs);
    std::unique_ptr<hx::TestModeData> data = hx::loadTestModeData();
    managerForGenerator = &data->manager;
    while (!data->manager.allIdle())
        port::sleepMs(kPassSleepMs);
    data->manager.applyLoaded();

    applyNetworkTimeWindow(service->manager(), data->manager.blockData(kSystemSettingBlock));

    auto canvas = std::make_unique<port::Canvas>(static_cast<u32>(width), static_cast<u32>(height));
    {
        std::string error;
        std::shared_ptr<const port::CellFont> font = port::openCellFont(port::defaultCellFontPath(), error);
        if (font == nullptr)
            PORT_LOG_WARNING(kProgramLog, "no font (%s); texts are not drawn", error.c_str());
        canvas->setFont(std::move(font));
    }

    std::unique_ptr<port::audio::Engine> engine = port::audio::createEngine(port::audio::openAudioOutput());
    std::unique_ptr<hx::TestModeSoundDevice> sound = hx::createEngineSoundDevice(*engine);
    const u32 savedVolume = sound->volumeWord();

    auto text = std::make_unique<hx::HXTestModeRenderText_Canvas>(*canvas);
    auto sprite = std::make_unique<hx::HXTestModeRenderSprite_Canvas>(*canvas);
    auto input = std::make_unique<hx::HXTestModeInput_QelIO>(io);
    auto bgm = std::make_unique<hx::HXTestModeBGM_Sound>(*sound, "");
    auto se = std::make_unique<hx::HXTestModeSE_Sound>(*sound);

    TestModeContext context{LanguageTextTable::table(), data->manager, width, height, io,
                            &service->manager()};
    std::unique_ptr<TestModeForms> forms = buildTestModeForms(context);
    hx::HXTestModeRoot& root = *forms->root;
    root.setText(text.get());
    root.setSprite(sprite.get());
    root.setInput(input.get());
    root.setBGM(bgm.get());
    root.setSE(se.get());

    ExitState exitState = ExitState::Running;
    ExitSaveWatch exitSave;
    int exitCode = 0;
    bool quit = false;
    u64 lastPicture = 0;
    bool pictureWritten = false;
    std::string lastStatus;
    s64 pass = 0;

    while (!quit) {
        if (io != nullptr)
            io->update();

        // The exit sequence.
        switch (exitState) {
        case ExitState::Running:
            if (root.step() != 0) {
                exitState = ExitState::Saving;
                exitSave.begin(port::millisecondTime());
                data->manager.saveAll();
            }
            break;
        case ExitState::Saving: {
            // Idle first: the result is only meaningful once every block is done.
            const bool idle = data->manager.allIdle();
            if (exitSave.finished(port::millisecondTime(), idle, idle && data->manager.lastSaveSucceeded())) {
                exitState = ExitState::Finished;
                exitCode = exitSave.exitCode();
                quit = true;
            }
            break;
        }
        case ExitState::Finished:
            break;
        }

        canvas->fillRect(0, 0, width, height, 0);
        if (exitState == ExitState::Running)
            root.draw();
        windows->present(window, *canvas);
        if (!options.screenshotPath.empty()) {
            const u64 hash = pictureHash(*canvas);
            if (!pictureWritten || hash != lastPicture) {
                pictureWritten = writeScreenshot(*canvas, options.screenshotPath);
                lastPicture = hash;
            }
        }
        if (options.status && exitState == ExitState::Running) {
            char keys[16];
            std::snprintf(keys, sizeof keys, " keys %03x", input->current());
            const std::string status = forms->mainMenu->describe() + keys;
            if (status != lastStatus) {
                std::printf("screen %s\n", status.c_str());
                std::fflush(stdout);
                lastStatus = status;
            }
        }
        service->poll();

        port::WindowEvent event;
        while (windows->pollEvent(event)) {
            if (event.type == port::WindowEventType::Close)
                quit = true; // like a closed window: no exit save
        }
        ++pass;
        if (options.passes >= 0 && pass >= options.passes)
            quit = true;
        if (!quit)
            port::sleepMs(kPassSleepMs);
    }
    if (options.status) {
        std::printf("exit %d\n", exitCode);
        std::fflush(stdout);
    }

    forms.reset();
    managerForGenerator = nullptr;
    data.reset();
    sound->setVolumeWord(savedVolume);
    se.reset();
    bgm.reset();
    input.reset();
    sprite.reset();
    text.reset();
    sound.reset();
    engine.reset();
    canvas.reset();
    windows->destroyWindow(window);
    windows.reset();
    if (io != nullptr)
        io->close();
    service.reset();
    if (io != nullptr)
        io->release();
    saveStoreShutdown();
    return exitCode;
}
