// apprun: starts the application shell with a small main system of its own (the engine systems
// there are, created and moved in the game's order, and a few hundred moving units), runs paced
// frames until the window is closed (or, without a display, for a bounded number of frames) and
// prints the frame statistics. The command line is in apprun_options.h; a bad one ends the program
// with code 2.
#include "engine/app/app_classes.h"
#include "engine/app/app_shell.h"
#include "engine/app/area.h"
#include "engine/app/camera_system.h"
#include "engine/app/keyboard.h"
#include "engine/app/main_system.h"
#include "engine/app/mouse.h"
#include "engine/app/pad.h"
#include "engine/app/primitive_system.h"
#include "engine/app/resource_manager.h"
#include "engine/app/tool_system.h"
#include "engine/app/unit.h"
#include "engine/app/unit_manager.h"
#include "engine/core/core_classes.h"
#include "engine/render/render_system.h"
#include "engine/sound/sound_classes.h"
#include "port/sys/clock.h"
#include "port/window/window_system.h"
#include "tools/apprun/apprun_options.h"
#include "tools/apprun/apprun_sound.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr u32 kUnits = 600;

u32 gFrameLimit = 0; // 0: until the window closes
f32 gFps = 60.0f;
bool gPrintInput = false;
bool gTone = false;

class DriftUnit : public cUnit {
public:
    void move() override { mPosition += mVelocity * mDeltaTime; }
    void lateMove() override {
        if (mPosition < -1.0f || mPosition > 1.0f)
            mVelocity = -mVelocity;
    }
    f32 mPosition = 0.0f;
    f32 mVelocity = 0.01f;
};

struct FrameStatistics {
    u32 frames = 0;
    f64 startSeconds = 0.0;
    f64 endSeconds = 0.0;
    f32 minDelta = 1e9f;
    f32 maxDelta = 0.0f;
    f64 deltaSum = 0.0;
    f32 actualFps = 0.0f;
    f32 delayFrames = 0.0f;
    u32 jobThreads = 0;
    bool mainSystemRan = false;
    std::string soundOutput;
    u64 soundQuanta = 0;
};
FrameStatistics gStatistics;

f64 nowSeconds() {
    return static_cast<f64>(port::performanceCounter()) / static_cast<f64>(port::performanceFrequency());
}

// The keyboard's, the mouse's and the pads' bit sets of this frame, as hexadecimal words.
void printInput(u32 frame) {
    std::printf("input %u:", frame);
    if (sKeyboard* keyboard = sKeyboard::spInstance) {
        std::printf(" keys On");
        for (u32 word = 0; word < sKeyboard::kWords; ++word)
            std::printf(" %08x", keyboard->On[word]);
        std::printf(" Trg");
        for (u32 word = 0; word < sKeyboard::kWords; ++word)
            std::printf(" %08x", keyboard->Trg[word]);
    }
    if (sMouse* mouse = sMouse::spInstance) {
        const sMouse::MouseState& m = mouse->mMouseState;
        std::printf(" | mouse %d,%d d %d,%d,%d On %02x Trg %02x", m.x, m.y, m.dx, m.dy, m.dz, m.On, m.Trg);
    }
    if (sPad* pads = sPad::spInstance) {
        for (u32 i = 0; i < 2; ++i) {
            const sPad::Pad& pad = pads->mPad[i];
            std::printf(" | pad %u kind %u On %08x Trg %08x L %d,%d R %d,%d", i, pad.Kind, pad.On, pad.Trg,
                        pad.Lx, pad.Ly, pad.Rx, pad.Ry);
        }
    }
    std::printf("\n");
}

// The run's main system: the engine's systems this program has, created and moved in the game's
// order, and a few hundred moving units.
class sAppRunMain : public sMain {
    DV_DECLARE_CLASS(sAppRunMain)
public:
    sAppRunMain() {
        mpResource = new sResource();
        mpUnit = new sUnit(32, 64);
        mpRender = new sRender();
        mpCamera = new sCamera();
        mpTool = new sTool();
        mpPad = new sPad();
        mpMouse = new sMouse();
        mpKeyboard = new sKeyboard();
        mpArea = new sArea();
        mpSound = std::make_unique<AppRunSound>(gTone, gFps);
        mpPrimitive = new sPrimitive();
        for (u32 i = 0; i < kUnits; ++i) {
            auto* unit = new DriftUnit();
            unit->mVelocity = 0.001f * static_cast<f32>(1 + i % 17);
            mpUnit->add(i % 8, unit);
        }
        mFps = gFps;
        mMaxFps = gFps; // pace each frame to 1/mFps
        setFrameWait(false);
        gStatistics.mainSystemRan = true;
    }
    ~sAppRunMain() override {
        gStatistics.actualFps = mActualFps;
        gStatistics.delayFrames = mDelayFrame;
        gStatistics.jobThreads = getThreadCount();
        delete mpPrimitive;
        gStatistics.soundOutput = mpSound->outputName();
        gStatistics.soundQuanta = mpSound->quantaMixed();
        mpSound.reset();
        delete mpArea;
        delete mpKeyboard;
        delete mpMouse;
        delete mpPad;
        delete mpTool;
        delete mpCamera;
        delete mpUnit;
        delete mpRender;
        delete mpResource;
    }

    void move() override {
        sMain::move();
        mpResource->preUpdate();
        mpTool->preMove();
        mpPrimitive->preUpdate();
        mpPad->move();
        mpKeyboard->move();
        mpMouse->move();
        mpArea->move();
        mpUnit->move();
        mpUnit->prepareDraw();
        mpUnit->lateMove();
        mpCamera->move();
        mpSound->move();
        mpTool->move();
        mpPrimitive->move();
        mpRender->move();
        mpPrimitive->frameEnd();

        FrameStatistics& s = gStatistics;
        if (gPrintInput)
            printInput(s.frames);
        if (s.frames == 0)
            s.startSeconds = nowSeconds();
        else {
            s.minDelta = std::min(s.minDelta, mDeltaTime);
            s.maxDelta = std::max(s.maxDelta, mDeltaTime);
            s.deltaSum += mDeltaTime;
        }
        ++s.frames;
        s.endSeconds = nowSeconds();
        if (gFrameLimit != 0 && s.frames == gFrameLimit)
            requestExit();
    }

private:
    sResource* mpResource = nullptr;
    sUnit* mpUnit = nullptr;
    sRender* mpRender = nullptr;
    sCamera* mpCamera = nullptr;
    sTool* mpTool = nullptr;
    sPad* mpPad = nullptr;
    sMouse* mpMouse = nullptr;
    sKeyboard* mpKeyboard = nullptr;
    sArea* mpArea = nullptr;
    sPrimitive* mpPrimitive = nullptr;
    std::unique_ptr<AppRunSound> mpSound;
};
DV_DEFINE_CLASS(sAppRunMain)

} // namespace

int main(int argc, char** argv) {
    AppRunOptions options;
    std::string error;
    if (!parseAppRunOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "apprun: %s\n%s\n", error.c_str(), appRunUsage());
        return 2;
    }
    const bool framesGiven = options.frames != 0;
    gFrameLimit = options.frames;
    gFps = options.fps;
    gPrintInput = options.input;
    gTone = options.tone;

    registerCoreClasses();
    registerAppClasses();
    registerRenderClasses();
    registerSoundClasses();
    registerClass<sAppRunMain>("sAppRunMain", &sMain::sDTI);

    int result;
    {
        sApp app;
        app.setWindowSystem(port::createWindowSystem());
        bool headless = app.windowSystem()->headless();
        if (headless && !framesGiven)
            gFrameLimit = 300;
        std::printf("apprun: windows on %s; %s\n", app.windowSystem()->backendName(),
                    gFrameLimit ? "stops after the frame limit" : "close the window to stop");
        if (!app.init("DOVRANE", "DOVRANE", &sAppRunMain::sDTI, sApp::WindowOptions{})) {
            std::fprintf(stderr, "apprun: the application shell did not start\n");
            return 1;
        }
        result = app.run();
    }

    const FrameStatistics& s = gStatistics;
    if (!s.mainSystemRan) {
        std::fprintf(stderr, "apprun: the main system was not created\n");
        return 1;
    }
    f64 seconds = s.endSeconds - s.startSeconds;
    std::printf("frames              %u\n", s.frames);
    std::printf("seconds             %.3f\n", seconds);
    if (s.frames > 1 && seconds > 0.0) {
        std::printf("average fps         %.2f (paced to %.1f)\n", (s.frames - 1) / seconds, gFps);
        std::printf("delta min/avg/max   %.3f / %.3f / %.3f frames\n", s.minDelta,
                    s.deltaSum / (s.frames - 1), s.maxDelta);
    }
    std::printf("measured fps        %.2f\n", s.actualFps);
    std::printf("frames lost         %.2f\n", s.delayFrames);
    std::printf("job threads         %u\n", s.jobThreads);
    std::printf("sound output        %s\n", s.soundOutput.c_str());
    std::printf("quanta mixed        %llu\n", static_cast<unsigned long long>(s.soundQuanta));
    return result;
}
