/*
 * Runs an application shell whose main system calls a test's callbacks when it is built, on each
 * frame and when it is destroyed. The script reaches the main system through a static pointer, so
 * one script is active at a time.
 */
#include "engine/app/tests/input_test_support.h"

DV_DEFINE_CLASS(InputShellMain)

InputShellScript* InputShellMain::spScript = nullptr;

InputShellMain::InputShellMain() {
    if (spScript->onStart)
        spScript->onStart();
}

InputShellMain::~InputShellMain() {
    if (spScript->onEnd)
        spScript->onEnd();
}

void InputShellMain::move() {
    sMain::move();
    const u32 frame = spScript->frames.fetch_add(1) + 1;
    if (spScript->onFrame)
        spScript->onFrame(frame);
    // The first frame is number 1, so an exitAfter of 0 does not match it and the run goes on.
    if (frame == spScript->exitAfter)
        requestExit();
}

InputShell::InputShell() {
    static bool registered = false;
    if (!registered) {
        registerClass<InputShellMain>("InputShellMain", &sMain::sDTI);
        registered = true;
    }
    port::setProcessCommandLine("");
    auto scripted = std::make_unique<ScriptedCursorWindows>();
    windows = scripted.get();
    app.setWindowSystem(std::move(scripted));
}

InputShell::~InputShell() {
    port::setProcessCommandLine(nullptr);
    InputShellMain::spScript = nullptr;
}

bool InputShell::init(InputShellScript& script) {
    // Has to be set before app.init, because the main system's constructor already reads it.
    InputShellMain::spScript = &script;
    return app.init("DOVRANE", "DOVRANE", &InputShellMain::sDTI, sApp::WindowOptions{});
}

bool InputShell::run(InputShellScript& script) {
    if (!init(script))
        return false;
    app.run();
    return true;
}
