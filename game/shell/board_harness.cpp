/*
 * Reads input scripts and runs the board headless: a BoardRunSet installs graphics banks, samples,
 * sound program and sound output, and a BoardHarness boots the board and steps its frames. Install
 * the set first, then build the harness, call boot and only then runFrames. The harness must be
 * destroyed before the set, since its shutdown still calls the sound hooks that the set installed.
 */
#include "game/shell/board_harness.h"

#include "game/shell/board_audio.h"
#include "game/shell/board_driver.h"
#include "game/shell/board_images.h"
#include "game/shell/class_registration.h"
#include "game/shell/game_program_data.h"
#include "game/shell/pcm_chip.h"
#include "game/shell/sound_board.h"
#include "game/shell/sound_program.h"
#include "game/shell/task_threads.h"
#include "game/shell/vbd_task.h"

#include <charconv>

namespace board {
namespace {

// Accepts a word only if the whole of it is a number that fits in u32: "0x1F" gives 31, while
// "12a", "-1" and "4294967296" fail. A bare "0x" is too short for the hex branch and fails as
// decimal, because parsing stops at the x.
bool parseNumber(std::string_view word, u32& value) {
    int base = 10;
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        word.remove_prefix(2);
        base = 16;
    }
    const char* end = word.data() + word.size();
    auto [ptr, ec] = std::from_chars(word.data(), end, value, base);
    return ec == std::errc() && ptr == end && !word.empty();
}

std::vector<std::string_view> splitWords(std::string_view line) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
            ++i;
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
    return words;
}

} // namespace

bool parseInputScript(std::string_view text, std::vector<InputScriptLine>& script, std::string& error) {
    std::vector<InputScriptLine> lines;
    u32 lineNumber = 0;
    while (!text.empty()) {
        // Counts blank and comment lines too, so an error gives the line's real place in the text.
        ++lineNumber;
        size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        // npos + 1 wraps to 0, which would remove nothing and loop forever, so a last line without
        // a newline takes the rest of the text instead.
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        if (size_t hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        std::vector<std::string_view> words = splitWords(line);
        if (words.empty())
            continue;
        InputScriptLine entry{};
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        if (words.size() != 3 && words.size() != 5) {
            error = where + "expected FRAME PLAYER1 PLAYER2 [COINS1 COINS2]";
            return false;
        }
        static constexpr const char* kColumns[] = {"FRAME", "PLAYER1", "PLAYER2", "COINS1", "COINS2"};
        u32* const fields[] = {&entry.frame, &entry.player1, &entry.player2, &entry.coins1, &entry.coins2};
        for (size_t c = 0; c < words.size(); ++c) {
            if (!parseNumber(words[c], *fields[c])) {
                error = where + kColumns[c] + " is not a number: " + std::string(words[c]);
                return false;
            }
        }
        // runFrames stops scanning at the first line that lies ahead, so it relies on this order.
        // A repeated frame number is refused as well.
        if (!lines.empty() && entry.frame <= lines.back().frame) {
            error = "line " + std::to_string(lineNumber) + ": frames must rise";
            return false;
        }
        lines.push_back(entry);
    }
    // Handed over only after the last line has passed, which leaves the caller's script untouched
    // on an error.
    script = std::move(lines);
    return true;
}

bool BoardRunSet::install(BoardRunImages images, std::string& error) {
    // The steps that can fail come first. If the banks do not load, the local audio output is
    // dropped and mInstalled stays false, so the destructor has nothing to undo.
    std::unique_ptr<BoardAudioOutput> audio;
    if (images.sound && !images.wavPath.empty()) {
        audio = createWavBoardAudioOutput(images.wavPath);
        if (!audio) {
            error = "cannot write " + images.wavPath;
            return false;
        }
    }
    if (images.graphicsRoot.empty())
        useDefaultGraphicsBanks();
    else if (!loadGraphicsBanks(images.graphicsRoot, error))
        return false;

    mImages = std::move(images);
    mAudio = std::move(audio);
    mInstalled = true;
    registerAllClasses();
    // The pointer is taken from mImages after the move, not from the parameter, because the buffer
    // must last until the destructor passes null in its place.
    if (!mImages.samples.empty())
        setPcmSampleMemory(mImages.samples.data(), static_cast<u32>(mImages.samples.size()));
    if (!mImages.soundProgram.empty())
        loadSoundProgramImage(mImages.soundProgram.data(), static_cast<u32>(mImages.soundProgram.size()));
    if (mImages.sound) {
        setBoardAudioOutput(mAudio.get());
        setSoundBoardHooks(&boardSoundHooks());
    }
    return true;
}

// This body runs before the members are destroyed, so hooks, audio output and image pointers are
// withdrawn while mAudio and the mImages buffers still exist.
BoardRunSet::~BoardRunSet() {
    if (!mInstalled)
        return;
    if (mImages.sound) {
        setSoundBoardHooks(nullptr);
        setBoardAudioOutput(nullptr);
    }
    if (!mImages.soundProgram.empty())
        loadSoundProgramImage(nullptr, 0);
    if (!mImages.samples.empty())
        setPcmSampleMemory(nullptr, 0);
    unmapGraphicsBanks();
}

BoardHarness::BoardHarness() {
    resetTaskTable();
    createTaskSystem();
    clearTaskFlags();
}

BoardHarness::~BoardHarness() {
    boardShutdown();
    stopBoardAudio();
    destroyTaskSystem();
}

void BoardHarness::boot() {
    boot(kTaskHostCallbacks);
}

void BoardHarness::boot(const TaskHostCallbacks& callbacks) {
    registerGameProgramData();
    gHostInputWords[0] = 0;
    gHostInputWords[1] = 0;
    boardInit(callbacks);
    mFrame = 0;
}

void BoardHarness::runFrames(u32 count, const std::vector<InputScriptLine>& script) {
    for (u32 i = 0; i < count; ++i) {
        const u32 frame = mFrame + 1;
        for (const InputScriptLine& line : script) {
            if (line.frame > frame)
                break;
            gHostInputWords[0] = line.player1;
            gHostInputWords[1] = line.player2;
            if (line.frame == frame) {
                mCredits.insertCoins(0, line.coins1);
                mCredits.insertCoins(1, line.coins2);
            }
        }
        mCredits.beforeFrame();
        // Emptied before the board frame, whose sound step hands over new samples; pumpBoardAudio
        // follows after that step.
        clearAudioFrame();
        boardRunFrame();
        mCredits.afterFrame();
        releaseWaitingTasks();
        pumpBoardAudio();
        mFrame = frame;
    }
}

} // namespace board
