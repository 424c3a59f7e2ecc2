// One pass of the test mode's main menu at 1280x768 as the program runs it: clear the canvas, step
// and draw the screens (texts in the cell font, the instruction frame), present to the window.

#include "operator/data_manager.h"
#include "operator/language_text.h"
#include "operator/testmode_backends.h"
#include "operator/testmode_screens.h"
#include "tools/testmode_files/default_files.h"

#include "port/window/canvas.h"
#include "port/window/window_system.h"

#include <benchmark/benchmark.h>

namespace {

void BM_MainMenuPass1280x768(benchmark::State& state) {
    LanguageTextTable texts;
    const std::string file = tools::defaultLanguageFile();
    texts.parse(std::vector<char>(file.begin(), file.end()));
    // The blocks keep their defaults: no store is needed to draw the menu.
    hx::HXDataManager manager;
    hx::CTestModeData_SystemSetting system;
    hx::CTestModeData_GameSetting game;
    system.reset(manager.registerBlock("SYSTEMSETTING", ".\\SystemSetting\\Log", "tmlog", 84, &system));
    game.reset(manager.registerBlock("GAMESETTING", ".\\GameSetting\\Log", "tmlog", 36, &game));
    const TestModeContext context{texts, manager, 1280, 768};

    port::Canvas canvas(1280, 768);
    std::string error;
    canvas.setFont(port::openCellFont(port::defaultCellFontPath(), error));
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    auto windows = port::createNullWindowSystem();
    port::WindowDesc desc;
    desc.clientWidth = 1280;
    desc.clientHeight = 768;
    const port::WindowId window = windows->createWindow(desc);

    hx::HXTestModeRenderText_Canvas text(canvas);
    hx::HXTestModeRenderSprite_Canvas sprite(canvas);
    hx::ScriptedInput input;
    auto forms = buildTestModeForms(context);
    forms->root->setText(&text);
    forms->root->setSprite(&sprite);
    forms->root->setInput(&input);
    forms->root->step(); // the first pass reads no keys; glyphs are cached from here on
    forms->root->draw();

    for (auto _ : state) {
        canvas.fillRect(0, 0, 1280, 768, 0);
        forms->root->step();
        forms->root->draw();
        windows->present(window, canvas);
        benchmark::DoNotOptimize(canvas.pixels());
    }
}
BENCHMARK(BM_MainMenuPass1280x768)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
