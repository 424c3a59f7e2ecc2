/*
 * Runs an ending scene's command script and the palette scripts its commands name. runSceneScript
 * steps the interpreter by kRoundState; the commands do no drawing but leave request bytes and
 * parameters in work RAM for other routines. In the palette half, loadScenePalettes,
 * loadActionPalettes and copyScenePalettes all end in runPaletteScript, which takes its arguments
 * from A0, A1, D1 and D6. kSceneBrightness links the halves: commands set it and the palette
 * copies read it.
 */
#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/ending/ending.h"
#include "game/program/flow/ending/ending_local.h"
#include "game/program/flow/palettes/palette_fade.h"
#include "game/program/flow/presentation/presentation_data.h"

namespace board {

using namespace ending;

namespace {

// ---- The command script.

inline constexpr u32 kCaptionEntrySize = 32;

u16 scriptParameter(u32 k) {
    return wordAt(WorkRamGlobals::kScriptParameters + 2 * static_cast<s32>(k));
}

// Words past the N fetched keep what earlier commands left there, so a command has to carry as
// many as its handler reads. A0 ends at the delay word of the next command.
template <u32 N> void fetchParameters() {
    for (u32 k = 0; k < N; ++k) {
        setWordAt(WorkRamGlobals::kScriptParameters + 2 * static_cast<s32>(k), read16(gCpu.A0));
        gCpu.A0 += 2;
    }
}

void endOfSceneCommand() {
    setByteAt(WorkRamGlobals::kEndRequest, 1);
}
// Takes eight parameters: three positions, the number of a video word pair, and four palette
// script numbers. A pair number of 6 or more leaves the earlier video words in place.
void alternateLayersCommand(u32 n) {
    setByteAt(WorkRamGlobals::kAlternateRequest, 1);
    setByteAt(WorkRamGlobals::kSceneBrightness, n);
    for (u32 k = 0; k < 3; ++k)
        setWordAt(WorkRamGlobals::kAlternatePositions + 2 * static_cast<s32>(k), scriptParameter(k));
    for (u32 k = 0; k < 4; ++k)
        setWordAt(WorkRamGlobals::kScenePaletteScripts + 2 * static_cast<s32>(k), scriptParameter(4 + k));
    static constexpr u16 kPairs[6][2] = {{0x1B0E, 0x2461}, {0x1E0E, 0x4261}, {0x270E, 0x2641},
                                         {0x2D0E, 0x4621}, {0x360E, 0x6241}, {0x390E, 0x6421}};
    if (scriptParameter(3) < 6) {
        setWordAt(WorkRamGlobals::kAlternateVideoWords, kPairs[scriptParameter(3)][0]);
        setWordAt(WorkRamGlobals::kAlternateVideoWords + 2, kPairs[scriptParameter(3)][1]);
    }
}
void paletteActionCommand(u32 n) {
    setByteAt(WorkRamGlobals::kPaletteActionRequest, 1);
    setByteAt(WorkRamGlobals::kPaletteAction, 2 * n);
    if (n == 1 || n == 3)
        for (u32 k = 0; k < 4; ++k)
            setWordAt(WorkRamGlobals::kActionPaletteScripts + 2 * static_cast<s32>(k), scriptParameter(k));
}
// With n = 15 the brightness and the palette script numbers stay as they were, and one parameter
// is enough; any other n is the new brightness and needs five.
void sceneObjectsCommand(u32 n) {
    setWordAt(WorkRamGlobals::kSceneObjectParameter, scriptParameter(0));
    setByteAt(WorkRamGlobals::kObjectListNumber, scriptParameter(0) & 0xFF);
    if (n != 15) {
        setByteAt(WorkRamGlobals::kSceneBrightness, n);
        for (u32 k = 0; k < 4; ++k)
            setWordAt(WorkRamGlobals::kScenePaletteScripts + 2 * static_cast<s32>(k), scriptParameter(1 + k));
    }
    setByteAt(WorkRamGlobals::kObjectRequest, 0xFF);
}

// Class 0, by the sub-command.
void runSceneCommand(u32 sub, u32 n) {
    switch (sub) {
    case 0:
        endOfSceneCommand();
        break;
    case 1:
        alternateLayersCommand(n);
        break;
    case 2:
        paletteActionCommand(n);
        break;
    case 3:
        setWordAt(WorkRamGlobals::kScenePhase, scriptParameter(0));
        break;
    case 4:
        setByteAt(WorkRamGlobals::kStageRequest, 1);
        setWordAt(WorkRamGlobals::kSceneStage, scriptParameter(0));
        setByteAt(WorkRamGlobals::kSceneBrightness, n);
        break;
    case 5:
        sceneObjectsCommand(n);
        break;
    case 6:
        setByteAt(WorkRamGlobals::kTileRequest, 1);
        for (u32 k = 0; k < 3; ++k)
            setWordAt(WorkRamGlobals::kSceneTileLists + 2 * static_cast<s32>(k), scriptParameter(k));
        break;
    case 7:
        // One is added so that n = 0 still gives a non-zero request, 2; n = 15 gives 32.
        setByteAt(WorkRamGlobals::kResetRequest, 2 * (n + 1));
        break;
    case 8:
        setByteAt(WorkRamGlobals::kPositionRequest, 1);
        for (u32 k = 0; k < 3; ++k)
            setWordAt(WorkRamGlobals::kSceneLayerPositions + 2 * static_cast<s32>(k), scriptParameter(k));
        break;
    case 9:
        setByteAt(WorkRamGlobals::kPaletteCopyRequest, 1);
        setWordAt(WorkRamGlobals::kCopySelector, scriptParameter(0));
        setWordAt(WorkRamGlobals::kCopyScript, scriptParameter(1));
        setWordAt(WorkRamGlobals::kCopyGroupOffset, scriptParameter(2));
        setWordAt(WorkRamGlobals::kCopyCount, scriptParameter(3));
        setByteAt(WorkRamGlobals::kSceneBrightness, n);
        break;
    case 10:
        setByteAt(WorkRamGlobals::kScrollRequest, 1);
        setWordAt(WorkRamGlobals::kSceneScrollWord, scriptParameter(0));
        setWordAt(WorkRamGlobals::kSceneScrollStep, scriptParameter(1));
        break;
    case 11:
        setByteAt(WorkRamGlobals::kHideRequest, 1);
        break;
    default:
        break;
    }
}

void runLayerStateCommand(u32 sub) {
    if (sub != 2 && sub != 3)
        return;
    // Three entries 4 bytes apart get their request in the second byte; just the middle one tells
    // the two sub-commands apart, with 4 for sub-command 3.
    setByteAt(WorkRamGlobals::kLayerUpdate + 1, 2);
    setByteAt(WorkRamGlobals::kLayerUpdate + 5, sub == 3 ? 4 : 2);
    setByteAt(WorkRamGlobals::kLayerUpdate + 9, 2);
}

void runCaptionCommand() {
    // The ring has four entries, at 0x00, 0x20, 0x40 and 0x60, and the mask wraps 0x80 back to 0.
    // An entry is taken without a look at its first word, so a fifth caption goes over the first.
    const u16 k = wordAt(WorkRamGlobals::kCaptionRing) & 0x60;
    setWordAt(WorkRamGlobals::kCaptionRing, (k + kCaptionEntrySize) & 0x60);
    const s32 entry = WorkRamGlobals::kSceneCaptions + k;
    setWordAt(entry, 1);
    setWordAt(entry + 6, scriptParameter(0));
    setWordAt(entry + 8, scriptParameter(1));
    setWordAt(entry + 2, scriptParameter(2));
    setWordAt(entry + 4, scriptParameter(3));
}

void scriptStarts() {
    setWordAt(WorkRamGlobals::kRoundState, 2);
}

// Runs the fetched command; false when it ended the script.
bool executeSceneCommand() {
    // State 6 stands while the command runs and is replaced before the return: by 2 to fetch on,
    // or by 8 after an end command, whose table row holds no routine.
    setWordAt(WorkRamGlobals::kRoundState, 6);
    const u16 command = wordAt(WorkRamGlobals::kScriptCommand);
    // Bits 0-3 of the word are the parameter count, 4-6 the class, 8-11 the sub-command and 12-15
    // n. 0xF501 is class 0, sub-command 5, n = 15, with one parameter. A class without a case is
    // passed over and the script goes on.
    const u32 sub = command >> 8 & 15, n = command >> 12 & 15;
    switch (command >> 4 & 7) {
    case 0:
        runSceneCommand(sub, n);
        if (sub == 0) {
            setWordAt(WorkRamGlobals::kRoundState, 8); // nothing follows the end
            return false;
        }
        break;
    case 1:
        runLayerStateCommand(sub);
        break;
    case 3:
        runCaptionCommand();
        break;
    default:
        break;
    }
    setWordAt(WorkRamGlobals::kRoundState, 2);
    return true;
}

// The countdown of the fetched command; true when it runs this pass.
bool sceneCommandDue() {
    // While a fade is requested the delay stands still, so the command and those behind it are put
    // off by as many passes.
    if (byteAt(WorkRamGlobals::kFadeRequested) != 0)
        return false;
    // Counted down before the test, and for the first time in the pass that fetches: delays 0 and
    // 1 run at once, a delay of 5 runs four passes later.
    setWordAt(WorkRamGlobals::kScriptDelay, wordAt(WorkRamGlobals::kScriptDelay) - 1);
    return static_cast<s16>(wordAt(WorkRamGlobals::kScriptDelay)) <= 0;
}

// Fetches and runs commands until one has to wait or the script has ended.
void fetchSceneCommand() {
    for (;;) {
        const BoardAddress pointer = longAt(WorkRamGlobals::kScriptPointer);
        if (pointer == 0) {
            // A scene without a script ends at once.
            setByteAt(WorkRamGlobals::kEndRequest, 1);
            setWordAt(WorkRamGlobals::kRoundState, 8);
            return;
        }
        setWordAt(WorkRamGlobals::kScriptDelay, read16(pointer));
        const u16 command = read16(pointer + 2);
        setWordAt(WorkRamGlobals::kScriptCommand, command);
        gCpu.A0 = pointer + 4;
        kSceneParameterFetches.jump(2 * (command & 15));
        // The pointer moves past the command before it runs, and state 4 is set before the delay
        // test. A command that has to wait is then resumed by waitSceneCommand from work RAM,
        // without a second fetch.
        setLongAt(WorkRamGlobals::kScriptPointer, gCpu.A0);
        setWordAt(WorkRamGlobals::kRoundState, 4);
        if (!sceneCommandDue() || !executeSceneCommand())
            return;
    }
}

void waitSceneCommand() {
    if (sceneCommandDue() && executeSceneCommand())
        fetchSceneCommand();
}

void executeAndFetch() {
    if (executeSceneCommand())
        fetchSceneCommand();
}

constexpr Routine kScriptStateRows[5] = {&scriptStarts, &fetchSceneCommand, &waitSceneCommand,
                                         &executeAndFetch, nullptr};
constexpr RoutineTable kScriptStates{kScriptStateRows};

constexpr Routine kFetchRows[16] = {
    nullptr,
    &fetchParameters<1>,
    &fetchParameters<2>,
    &fetchParameters<3>,
    &fetchParameters<4>,
    &fetchParameters<5>,
    &fetchParameters<6>,
    &fetchParameters<7>,
    &fetchParameters<8>,
    &fetchParameters<9>,
    &fetchParameters<10>,
    &fetchParameters<11>,
    &fetchParameters<12>,
    &fetchParameters<13>,
    &fetchParameters<14>,
    &fetchParameters<15>,
};

// ---- Palette scripts.

bool fullBrightness() {
    return byteAt(WorkRamGlobals::kSceneBrightness) != 0;
}

// The OR raises the brightness nibble of both colours in a long to 15, 0x0123 becoming 0xF123;
// without it the nibble comes from the source.
void copyOnePalette(BoardAddress from, BoardAddress to, bool bright) {
    for (u32 l = 0; l < 8; ++l)
        write32(to + 4 * l, read32(from + 4 * l) | (bright ? 0xF000F000 : 0));
}

BoardAddress paletteScriptAddress(u32 number) {
    const BoardAddress table = longAt(WorkRamGlobals::kPaletteScriptTable);
    if (table == 0 || number >= kScenePaletteScriptCount)
        return 0;
    return read32(table + 4 * number);
}

// Group g is the 32 palettes from byte 0x400 * g on. The fixed palettes go in last because they
// sit at 29-31 of group 0, and a script of 30 palettes writes 29 as well. A group without a script
// is skipped, though its number is still recorded.
void runGroupScripts(s32 numbers, const u32 (&counts)[4], bool record) {
    const BoardAddress destination = gCpu.A1;
    for (u32 g = 0; g < 4; ++g) {
        const u16 number = wordAt(numbers + 2 * static_cast<s32>(g));
        if (record)
            setWordAt(WorkRamGlobals::kLastPaletteScripts + 2 * static_cast<s32>(g), number);
        const BoardAddress script = paletteScriptAddress(number);
        if (script == 0)
            continue;
        gCpu.A0 = script;
        gCpu.A1 = destination;
        setLowWord(gCpu.D1, 0x400 * g);
        setLowWord(gCpu.D6, counts[g] - 1);
        runPaletteScript();
    }
    gCpu.A1 = destination;
    copyFixedScenePalettes();
}

// Fills palettes [first, first + count) of a block with one colour word.
void fillPaletteRun(u32 block, u32 first, u32 count, u16 colour) {
    for (u32 p = first; p < first + count; ++p)
        for (u32 c = 0; c < 16; ++c)
            write16(boardAddress(block + 32 * p + 2 * c), colour);
}

// When the base is another block, its 0x1000 bytes, 128 palettes, are copied to palette RAM before
// the base moves there, so a fade starts from that block's colours and not from old contents.
void fadeToPaletteRamIfPending() {
    const u32 pending = longAt(WorkRamGlobals::kPaletteBase);
    if (pending != boardAddress(kPaletteRamOffset))
        for (u32 l = 0; l < 0x1000 / 4; ++l)
            write32(boardAddress(kPaletteRamOffset) + 4 * l, read32(pending + 4 * l));
    setPaletteBases(kPaletteRamOffset, false);
}

void paletteAction0() {
    fadeToPaletteRamIfPending();
    startFadeToBlackBlock();
}
void paletteAction1() {
    setByteAt(WorkRamGlobals::kSavedBrightness, byteAt(WorkRamGlobals::kSceneBrightness));
    // Brightness 0 lets the loaded palettes keep the nibble of their source data; the scene's
    // setting is put back after the load because later loads read it.
    setByteAt(WorkRamGlobals::kSceneBrightness, 0);
    gCpu.A1 = boardAddress(kPaletteRamOffset);
    loadActionPalettes();
    setByteAt(WorkRamGlobals::kSceneBrightness, byteAt(WorkRamGlobals::kSavedBrightness));
    setPaletteBases(kPaletteRamOffset, false);
    startBrightnessFadeIn();
}
void paletteAction2() {
    fadeToPaletteRamIfPending();
    startFadeToWhiteBlock();
}
// The target colours are loaded at full brightness into the back set, which leaves palette RAM
// alone. If the base was another block, palette RAM is filled from the white block first, and the
// fade to the four target groups starts there.
void paletteAction3() {
    setByteAt(WorkRamGlobals::kSavedBrightness, byteAt(WorkRamGlobals::kSceneBrightness));
    setByteAt(WorkRamGlobals::kSceneBrightness, 1);
    const BoardAddress set = longAt(WorkRamGlobals::kPaletteSetBack);
    gCpu.A1 = set;
    loadActionPalettes();
    setByteAt(WorkRamGlobals::kSceneBrightness, byteAt(WorkRamGlobals::kSavedBrightness));
    if (longAt(WorkRamGlobals::kPaletteBase) != boardAddress(kPaletteRamOffset))
        for (u32 l = 0; l < 0x1000 / 4; ++l)
            write32(boardAddress(kPaletteRamOffset) + 4 * l,
                    read32(boardAddress(kWhitePaletteBlockOffset) + 4 * l));
    for (u32 g = 0; g < 4; ++g)
        setLongAt(WorkRamGlobals::kFadeTargetSets + 4 * static_cast<s32>(g), set + 0x400 * g);
    setPaletteBases(kPaletteRamOffset, false);
    startFadeToTargets();
}
// kSavedPaletteBase holds one address, shared with paletteAction5: a second save before
// paletteAction6 has restored the first replaces it.
void paletteAction4() {
    setLongAt(WorkRamGlobals::kSavedPaletteBase, longAt(WorkRamGlobals::kPaletteBase));
    setPaletteBases(kWhitePaletteBlockOffset, false);
}
void paletteAction5() {
    setLongAt(WorkRamGlobals::kSavedPaletteBase, longAt(WorkRamGlobals::kPaletteBase));
    setPaletteBases(kBlackPaletteBlockOffset, false);
}
void paletteAction6() {
    setLongAt(WorkRamGlobals::kPaletteBase, longAt(WorkRamGlobals::kSavedPaletteBase));
}
constexpr Routine kPaletteActionRows[7] = {&paletteAction0, &paletteAction1, &paletteAction2, &paletteAction3,
                                           &paletteAction4, &paletteAction5, &paletteAction6};
constexpr RoutineTable kPaletteActions{kPaletteActionRows};

} // namespace

const RoutineTable kSceneParameterFetches{kFetchRows};

void runSceneScript() {
    kScriptStates.jump(wordAt(WorkRamGlobals::kRoundState));
}

// A script is a list of 8-byte runs: source, entry, offset, count. Palettes are written one after
// another across the runs until D6 + 1 are done or an ending run is met. With D6 = 29, two runs of
// 20 give 20 palettes and then 10. A negative D6 copies nothing.
void runPaletteScript() {
    const bool bright = fullBrightness();
    BoardAddress run = gCpu.A0;
    BoardAddress to = gCpu.A1 + lowWord(gCpu.D1);
    s32 remaining = static_cast<s16>(lowWord(gCpu.D6));
    const BoardAddress sources = presentationData(kPaletteSourceTableOffset);
    while (remaining >= 0) {
        const u16 source = read16(run), entry = read16(run + 2), offset = read16(run + 4),
                  count = read16(run + 6);
        run += 8;
        // A run of no palettes (or of no source) ends the script.
        if (count == 0 || source > 12 * 4)
            return;
        const BoardAddress table = read32(sources + (source & ~3u));
        // Sources up to 8 have tables of long addresses, the later ones tables of word offsets
        // counted from the table's own start. The entry is a byte offset in both cases.
        BoardAddress data = source <= 8 ? read32(table + entry) : table + read16(table + entry);
        data += offset;
        for (u32 p = 0; p < count && remaining >= 0; ++p, --remaining) {
            copyOnePalette(data, to, bright);
            data += 32;
            to += 32;
        }
    }
}

void loadScenePalettes() {
    static constexpr u32 kCounts[4] = {30, 32, 32, 32};
    runGroupScripts(WorkRamGlobals::kScenePaletteScripts, kCounts, true);
}

void loadActionPalettes() {
    static constexpr u32 kCounts[4] = {29, 32, 32, 32};
    runGroupScripts(WorkRamGlobals::kActionPaletteScripts, kCounts, false);
}

void copyScenePalettes() {
    BoardAddress destination = boardAddress(kPaletteRamOffset);
    switch (wordAt(WorkRamGlobals::kCopySelector)) {
    case 0:
        destination = longAt(WorkRamGlobals::kPaletteSetFront);
        break;
    case 1:
        destination = longAt(WorkRamGlobals::kPaletteSetBack);
        break;
    case 2:
        destination = longAt(WorkRamGlobals::kPaletteBase);
        break;
    default:
        break;
    }
    const BoardAddress script = paletteScriptAddress(wordAt(WorkRamGlobals::kCopyScript));
    if (script == 0 || wordAt(WorkRamGlobals::kCopyCount) == 0)
        return;
    gCpu.A0 = script;
    gCpu.A1 = destination;
    setLowWord(gCpu.D1, wordAt(WorkRamGlobals::kCopyGroupOffset));
    setLowWord(gCpu.D6, wordAt(WorkRamGlobals::kCopyCount) - 1u);
    runPaletteScript();
}

void copyFixedScenePalettes() {
    const bool bright = fullBrightness();
    for (u32 p = 0; p < 3; ++p)
        copyOnePalette(presentationData(kFixedScenePalettesOffset + 32 * p), gCpu.A1 + 32 * (29 + p), bright);
}

// Both blocks hold 29 palettes of one colour, the three fixed palettes, then 96 more, 128 in all.
// The fixed ones keep their colours when paletteAction4 or paletteAction5 switches to a block.
// Black is 0xF000, colour 0 at full brightness.
void initScenePalettes() {
    for (const auto& [block, colour] : {std::pair<u32, u16>{kWhitePaletteBlockOffset, 0xFFFF},
                                        std::pair<u32, u16>{kBlackPaletteBlockOffset, 0xF000}}) {
        fillPaletteRun(block, 0, 29, colour);
        for (u32 p = 0; p < 3; ++p)
            copyOnePalette(presentationData(kFixedScenePalettesOffset + 32 * p),
                           boardAddress(block + 32 * (29 + p)), true);
        fillPaletteRun(block, 32, 96, colour);
    }
    for (u32 p = 0; p < 3; ++p)
        copyOnePalette(presentationData(kFixedScenePalettesOffset + 32 * p),
                       boardAddress(kPaletteRamOffset + 32 * (29 + p)), true);
}

void runPaletteAction() {
    kPaletteActions.jump(byteAt(WorkRamGlobals::kPaletteAction));
}

} // namespace board
