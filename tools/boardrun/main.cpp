// boardrun: boots the emulated board headless, runs board frames from an input script and prints or
// dumps the board's memory.

#include "engine/sound/native/native_system.h"
#include "engine/sound/system/sound_system.h"
#include "game/program/base/address_space.h"
#include "game/program/base/board_memory.h"
#include "game/program/base/converted_game_data.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/flow/play/game_options.h"
#include "game/program/players/player_record.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/sound_requests.h"
#include "game/shell/board_audio.h"
#include "game/shell/board_harness.h"
#include "game/shell/board_images.h"
#include "game/shell/class_registration.h"
#include "game/shell/frame_png.h"
#include "game/shell/pcm_chip.h"
#include "game/shell/video_renderer.h"
#include "port/audio/audio_engine.h"
#include "port/audio/audio_output.h"
#include "port/sys/filesystem.h"
#include "tools/common/file_write.h"
#include "tools/common/text_fields.h"
#include "tools/sprggen/sound_program_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The board's sound through sSound on a manual output, rendered as the board frames hand it over
// and written to a WAV file.
class SoundSystemRecording {
public:
    // The factory must be in place before open() makes the sSound. Output and engine are handed on
    // by unique_ptr, so their plain pointers are noted first. The lambda holds this, so the object
    // must stay where it is while the factory is set.
    SoundSystemRecording() {
        sSound::NativeSystemXAudio2::setEngineFactory([this] {
            auto output = port::audio::createManualAudioOutput();
            mpManual = output.get();
            auto engine = port::audio::createEngine(std::move(output));
            mpEngine = engine.get();
            return engine;
        });
    }
    // Taken down in the reverse order of use: the board lets go of the output before it is
    // destroyed, the output goes before the sSound it was built on, and the factory is cleared
    // last because its lambda points into this object.
    ~SoundSystemRecording() {
        board::setBoardAudioOutput(nullptr);
        mpOutput.reset();
        mpSound.reset();
        sSound::NativeSystemXAudio2::setEngineFactory(nullptr);
    }

    // On failure error is filled in and the board's audio output is left as it was, since it is
    // set in the last step. The object can still be destroyed normally after a failure at any
    // step.
    bool open(const std::string& path, std::string& error) {
        mpWav = port::audio::createWavAudioOutput(path);
        if (!mpWav->open(port::audio::kOutputFormat)) {
            error = path + ": " + mpWav->openError();
            return false;
        }
        mpSound = std::make_unique<sSound>(0, 0);
        // mpEngine is set by the factory alone, so if it is still null here the sound system did
        // not ask for an engine and step() would have nothing to render with.
        if (!mpEngine) {
            error = "no audio engine for the sound system";
            return false;
        }
        // The callback gets the number of frames handed over, and that number drives the
        // rendering: the recording advances with the board's frames and not with a clock.
        mpOutput = board::createSoundBoardAudioOutput(*mpSound, [this](u32 frames) { step(frames); });
        board::setBoardAudioOutput(mpOutput.get());
        return true;
    }
    // What is left of the last quantum, cut at the last frame handed over.
    void finish() {
        // Nothing is pending if open() was never called, so main() can call this on every run.
        if (mPending == 0 || !mpEngine)
            return;
        // The engine renders whole quanta, while step() leaves less than one pending. One more
        // quantum is rendered and write() keeps just its first mPending frames, so the file ends
        // with the last frame handed over.
        mpEngine->renderQuanta(1);
        write(mPending);
        mPending = 0;
    }

private:
    // Whole quanta are rendered and the rest is carried to the next call. Were a quantum 100
    // frames, two calls of 70 would first render nothing, then render 100 of the 140 and leave 40
    // pending.
    void step(u32 frames) {
        mPending += frames;
        const u32 quanta = mPending / port::audio::kQuantumFrames;
        if (quanta == 0)
            return;
        mpEngine->renderQuanta(quanta);
        mPending -= quanta * port::audio::kQuantumFrames;
        write(quanta * port::audio::kQuantumFrames);
    }
    void write(u32 frames) {
        const std::vector<s16> samples = mpManual->takeSamples();
        // Samples are interleaved stereo, two to a frame, so half their number is the frames at
        // hand. The smaller count wins: it cuts the surplus of finish() and never reads past the
        // vector.
        mpWav->write(samples.data(), std::min<u32>(frames, static_cast<u32>(samples.size() / 2)));
    }

    // Neither this nor mpEngine owns its object. Both are set when the factory runs and are of no
    // use once mpSound is reset.
    port::audio::ManualAudioOutput* mpManual = nullptr;
    port::audio::Engine* mpEngine = nullptr;
    std::unique_ptr<port::audio::AudioOutput> mpWav;
    std::unique_ptr<sSound> mpSound;
    std::unique_ptr<board::BoardAudioOutput> mpOutput;
    // Frames handed over but not yet rendered; less than one quantum between calls.
    u32 mPending = 0;
};

// Goes to stdout for --help and to stderr after an error from fail(). The ranges and defaults in
// it are plain text: a change to the 600 frames in main() or to the board's constants has to be
// made here too.
constexpr const char* kUsage =
    "usage: boardrun [--frames N] [--input FILE] [--word OFFSET]... [--hex OFFSET:LENGTH]...\n"
    "                [--dump FILE] [--data DIR] [--png FILE] [--samples FILE] [--wav FILE]\n"
    "                [--sound-wav FILE] [--coin-setting N] [--game-word I=V]... [--watch OFFSET]...\n"
    "                [--faults] [--trace-players] [--trace-objects] [--trace-sounds] [--slots A,B]\n"
    "Boots the board, runs N board frames (default 600) and then prints what was asked for.\n"
    "  --frames N           board frames to run after the boot\n"
    "  --input FILE         input script: one line a change, \"FRAME PLAYER1 PLAYER2 [COINS1 COINS2]\":\n"
    "                       the two players' input words, held from board frame FRAME (the first\n"
    "                       frame is 1) until the next line, and coins put into the two chutes once\n"
    "                       before that frame; numbers decimal or 0x hex; frames rise; text after\n"
    "                       '#' is a comment. Without a script nothing is pressed.\n"
    "  --coin-setting N     the operator's coin setting, 0-10 (9 two credits a play, 10 free play)\n"
    "  --game-word I=V      the operator's game setting word I (0-7) = V (0-255)\n"
    "  --watch OFFSET       prints \"frame F word OFFSET: VALUE\" each time the 16-bit word at\n"
    "                       BoardMemory OFFSET changes\n"
    "  --trace-players      prints a line a frame for each active player record: \"frame F record N\n"
    "                       state LLLLLLLL x X y Y vitality V gauge G event E\" (state long in hex;\n"
    "                       E the record's event code for the game flow)\n"
    "  --trace-objects      prints a line a frame for each active projectile, effect, attached and\n"
    "                       scene object: \"frame F projectile N type T subtype U state L x X y Y\"\n"
    "                       (N the slot in its family, projectiles of side 0 first; L in hex)\n"
    "  --trace-sounds       prints \"frame F sound CODE param PARAM\" (hex) for each sound request\n"
    "                       the game queues, in the frame it queues it\n"
    "  --slots A,B          the character slots (0-31) sides 0 and 1 fight with, whatever the\n"
    "                       select screen or the computer's route chose\n"
    "  --word OFFSET        prints the 16-bit word at BoardMemory OFFSET (work RAM is\n"
    "                       0x0000-0xFFFF; A5 is 0x8000)\n"
    "  --hex OFFSET:LENGTH  prints a hex dump of LENGTH bytes from BoardMemory OFFSET\n"
    "  --dump FILE          writes the whole BoardMemory (409600 bytes) to FILE\n"
    "  --data DIR           reads the graphics banks DIR/vqx7/bank0.bin .. bank3.bin (as\n"
    "                       make_board_set writes them), the sound program DIR/vqx7/sprg.bin and,\n"
    "                       when it is there, the samples DIR/vqx7/smpl.bin; without it the\n"
    "                       built-in default set and the generated sound program\n"
    "  --png FILE           writes the last frame's picture (384 x 224) to FILE as a PNG\n"
    "  --samples FILE       the PCM chip's sample image (\"vqx7\\smpl.bin\"); silence without it\n"
    "  --wav FILE           writes the board's sound to FILE (the sound program always runs; its\n"
    "                       sound is dropped without this)\n"
    "                       (48 kHz 16-bit stereo)\n"
    "  --sound-wav FILE     the same through the engine sound system's PCM stream and mix, at\n"
    "                       the volumes the board hands over (not with --wav)\n"
    "  --faults             prints, last, \"faults reads R writes W calls C\": accesses outside the\n"
    "                       board's address space and bad calls or computed jumps of the run\n";

// A sound program image larger than this is no image of the board.
constexpr u64 kSoundProgramBytes = 8u << 20;

// An input script longer than this is no script a person wrote.
constexpr u64 kInputScriptBytes = 16u << 20;

bool parseNumber(std::string_view text, u32& value) {
    return tools::parseDecimalOrHex(text, value);
}

// A piece of BoardMemory for --hex. main() stores one only after checking that it ends inside the
// memory, and printHex() relies on that.
struct Range {
    u32 offset;
    u32 length;
};

// Gives 2 for main() to return, for bad options and for inputs that cannot be read or installed. A
// dump or picture that cannot be written after the run returns 1 without the usage text.
int fail(const std::string& message) {
    std::fprintf(stderr, "boardrun: %s\n%s", message.c_str(), kUsage);
    return 2;
}

// Copied with memcpy so that an odd offset is fine; the value has the host's byte order. The
// offset must leave two bytes before the end of the memory, which main() checks when it reads the
// options.
u16 boardWord(u32 offset) {
    u16 value;
    std::memcpy(&value, board::gBoardMemory.bytes + offset, sizeof value);
    return value;
}

// Sixteen bytes a row, each row led by its own offset: 20 bytes from 0x8000 print a row 08000 with
// 16 bytes and a row 08010 with 4. A length of 0 prints nothing.
void printHex(const Range& range) {
    for (u32 row = 0; row < range.length; row += 16) {
        std::printf("%05X:", range.offset + row);
        for (u32 i = row; i < row + 16 && i < range.length; ++i)
            std::printf(" %02X", board::gBoardMemory.bytes[range.offset + i]);
        std::printf("\n");
    }
}

// The sound requests the game queued since the last call: the ring's entries from the write
// index last seen up to the current one (a ring's worth at most; the sender leaves them in place).
class SoundTrace {
public:
    // From now on.
    void start() { mWrite = board::read16(board::workRamGlobal(board::WorkRamGlobals::kWriteIndex)); }
    // Equal indexes mean that nothing new was queued. Were entries 8 bytes in a ring of 64, a last
    // index of 56 and a current one of 8 would print the entries at 56 and 0. The count n ends the
    // loop after one full turn, should stepping by entry size never meet the current index.
    void frame(u32 frame) {
        using board::SoundRequest;
        const u16 write = board::read16(board::workRamGlobal(board::WorkRamGlobals::kWriteIndex));
        const board::BoardAddress ring = board::workRamGlobal(board::WorkRamGlobals::kRing);
        for (u32 n = 0; mWrite != write && n < board::kSoundRequestRingBytes / SoundRequest::kSize; ++n) {
            const board::BoardAddress entry = ring + mWrite % board::kSoundRequestRingBytes;
            std::printf("frame %u sound %X param %08X\n", frame, board::read32(entry + SoundRequest::kCode),
                        board::read32(entry + SoundRequest::kParam1));
            mWrite = static_cast<u16>((mWrite + SoundRequest::kSize) % board::kSoundRequestRingBytes);
        }
        // Also catches up when the loop stopped at its limit, so the next frame starts from the
        // game's own index.
        mWrite = write;
    }

private:
    // Byte position in the ring of the next entry to print, not an entry number.
    u16 mWrite = 0;
};

// A player record's event code for the game flow (a landed throw writes 6).
constexpr u32 kEventCode = 0x114;

// One line for each active player record.
void tracePlayerRecords(u32 frame) {
    for (u32 n = 0; n < board::kPlayerRecordCount; ++n) {
        const board::BoardAddress r = board::playerRecord(n);
        if (board::read8(r + board::PlayerField::kActive) == 0)
            continue;
        // Position and vitality are read as unsigned words and printed signed, so 0xFFFF shows as
        // -1; the gauge is printed unsigned.
        std::printf("frame %u record %u state %08X x %d y %d vitality %d gauge %u event %u\n", frame, n,
                    board::read32(r + board::PlayerField::kRoutine),
                    static_cast<s16>(board::read16(r + board::PlayerField::kX)),
                    static_cast<s16>(board::read16(r + board::PlayerField::kY)),
                    static_cast<s16>(board::read16(r + board::PlayerField::kVitality)),
                    board::read16(r + board::PlayerField::kGauge), board::read8(r + kEventCode));
    }
}

// The object families of --trace-objects, each its pools in slot order.
struct TracedFamily {
    const char* name;
    std::vector<board::ObjectPoolId> pools;
};

// Slot numbers run on through all pools of a family: with 8 records in the first projectile pool,
// the second would start at 8. Inactive slots are counted too, so an object's number does not
// shift when others come or go.
void traceObjects(u32 frame) {
    static const TracedFamily kFamilies[] = {
        {"projectile", {board::kProjectilePool0, board::kProjectilePool1}},
        {"effect", {board::kEffectPool}},
        {"attached", {board::kAttachedPool}},
        {"scene", {board::kScenePool}},
    };
    for (const TracedFamily& family : kFamilies) {
        u32 n = 0;
        for (const board::ObjectPoolId id : family.pools) {
            const board::ObjectPoolShape& pool = board::kObjectPools[id];
            // n is stepped in the loop header, so the continue for an inactive record still counts
            // its slot.
            for (u32 slot = 0; slot < pool.recordCount; ++slot, ++n) {
                const board::BoardAddress o =
                    board::wramAddress(pool.firstRecord + static_cast<s32>(slot * pool.recordSize));
                if (board::read8(o + board::ObjectHeader::kActive) == 0)
                    continue;
                std::printf("frame %u %s %u type %u subtype %u state %08X x %d y %d\n", frame, family.name, n,
                            board::read8(o + board::ObjectHeader::kObjectType),
                            board::read8(o + board::ObjectHeader::kObjectSubtype),
                            board::read32(o + board::ObjectHeader::kRoutine),
                            static_cast<s16>(board::read16(o + board::ObjectHeader::kX)),
                            static_cast<s16>(board::read16(o + board::ObjectHeader::kY)));
            }
        }
    }
}

// The slots --slots gives the two sides.
struct ForcedSlots {
    // Needed as a flag of its own because 0,0 is a valid pair of slots.
    bool given = false;
    u8 slot[2] = {};
};

// Takes text such as "3,17" for slot 3 on side 0 and 17 on side 1. The slots are written only when
// both numbers are good, so a refused text leaves them unchanged.
bool parseSlots(std::string_view text, ForcedSlots& slots) {
    const size_t comma = text.find(',');
    u32 a, b;
    if (comma == std::string_view::npos || !parseNumber(text.substr(0, comma), a) ||
        !parseNumber(text.substr(comma + 1), b) || a >= board::kCharacterSlotCount ||
        b >= board::kCharacterSlotCount)
        return false;
    slots = {true, {static_cast<u8>(a), static_cast<u8>(b)}};
    return true;
}

// Before a frame: a side's record that is not yet set up for a fight (state long 0) takes the
// forced slot as its chosen and its current one, so the fight's set-up loads that slot's tables.
// Once the record is in play its slot byte is left to the game (a form change swaps it).
void forceSlots(const ForcedSlots& slots) {
    // Without --slots the records are left entirely to the game.
    if (!slots.given)
        return;
    for (u32 side = 0; side < 2; ++side) {
        const board::BoardAddress r = board::playerRecord(side);
        if (board::read32(r + board::PlayerField::kRoutine) != 0)
            continue;
        board::write8(r + board::PlayerField::kChosenSlot, slots.slot[side]);
        board::write8(r + board::PlayerField::kCharacterSlot, slots.slot[side]);
    }
}

} // namespace

// Options, script and images are all dealt with before the boot, so a mistake in them ends the
// program before any frame runs. Then the frames run, with traces printed as they happen, and the
// results asked for come last: words, hex dumps, the memory dump, the picture and the fault
// counts. Returns 0 on success, 2 for trouble before the boot and 1 for an output file that could
// not be written.
int main(int argc, char** argv) {
    registerAllClasses();
    u32 frames = 600;
    std::string inputPath;
    std::string dumpPath;
    std::string dataPath;
    std::string pngPath;
    std::string samplesPath;
    std::string wavPath;
    std::string soundWavPath;
    std::vector<u32> words;
    std::vector<u32> watches;
    std::vector<Range> ranges;
    board::GameOptionVariables options;
    bool printFaults = false;
    bool tracePlayers = false;
    bool traceObjectsEachFrame = false;
    bool traceSounds = false;
    ForcedSlots slots;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--faults") {
            printFaults = true;
            continue;
        }
        if (arg == "--trace-players") {
            tracePlayers = true;
            continue;
        }
        if (arg == "--trace-sounds") {
            traceSounds = true;
            continue;
        }
        if (arg == "--trace-objects") {
            traceObjectsEachFrame = true;
            continue;
        }
        // The name is looked up before a value is taken, so an unknown option is reported as such
        // even at the end of the line. A new option with a value needs both an entry here and a
        // branch below; with the entry alone it ends in the last else.
        static constexpr std::string_view kValueOptions[] = {
            "--frames",    "--input",        "--dump",      "--data",  "--png",   "--samples", "--wav",
            "--sound-wav", "--coin-setting", "--game-word", "--watch", "--slots", "--word",    "--hex"};
        if (std::find(std::begin(kValueOptions), std::end(kValueOptions), arg) == std::end(kValueOptions))
            return fail("unknown option " + arg);
        if (i + 1 >= argc)
            return fail("missing value after " + arg);
        // Whatever comes next is the value, even if it looks like an option: "--dump --hex" writes
        // to a file named "--hex".
        const std::string value = argv[++i];
        if (arg == "--frames") {
            // 0 is accepted: the board boots, no frame runs, and the results show the state after
            // the boot.
            if (!parseNumber(value, frames))
                return fail("bad frame count: " + value);
        } else if (arg == "--input") {
            inputPath = value;
        } else if (arg == "--dump") {
            dumpPath = value;
        } else if (arg == "--data") {
            dataPath = value;
        } else if (arg == "--png") {
            pngPath = value;
        } else if (arg == "--samples") {
            samplesPath = value;
        } else if (arg == "--wav") {
            wavPath = value;
        } else if (arg == "--sound-wav") {
            soundWavPath = value;

        } else if (arg == "--coin-setting") {
            u32 setting;
            if (!parseNumber(value, setting) || setting >= board::kCoinSettingCount)
                return fail("bad coin setting (0-10): " + value);
            options.coinSetting = static_cast<u8>(setting);
        } else if (arg == "--game-word") {
            // "3=0x10" sets word 3 to 16. The sizeof counts bytes, so it is the right limit for
            // the index only while gameWords has one-byte entries.
            const size_t equals = value.find('=');
            u32 index, word;
            if (equals == std::string::npos ||
                !parseNumber(std::string_view(value).substr(0, equals), index) ||
                !parseNumber(std::string_view(value).substr(equals + 1), word) ||
                index >= sizeof options.gameWords || word > 0xFF)
                return fail("bad game word (I=V, I 0-7, V 0-255): " + value);
            options.gameWords[index] = static_cast<u8>(word);
        } else if (arg == "--watch") {
            u32 offset;
            // The last offset at which a 16-bit word still fits; boardWord() does no check of its
            // own.
            if (!parseNumber(value, offset) || offset > board::kBoardMemorySize - 2)
                return fail("bad watch offset: " + value);
            watches.push_back(offset);
        } else if (arg == "--slots") {
            if (!parseSlots(value, slots))
                return fail("bad slots (A,B, each 0-31): " + value);
        } else if (arg == "--word") {
            u32 offset;
            if (!parseNumber(value, offset) || offset > board::kBoardMemorySize - 2)
                return fail("bad word offset: " + value);
            words.push_back(offset);
        } else if (arg == "--hex") {
            // The offset is checked before it is subtracted, so the difference cannot wrap. Adding
            // offset and length instead could: 16 + 0xFFFFFFF0 is 0 in 32 bits and would pass.
            const size_t colon = value.find(':');
            Range range{};
            if (colon == std::string::npos ||
                !parseNumber(std::string_view(value).substr(0, colon), range.offset) ||
                !parseNumber(std::string_view(value).substr(colon + 1), range.length) ||
                range.offset > board::kBoardMemorySize ||
                range.length > board::kBoardMemorySize - range.offset)
                return fail("bad range: " + value);
            ranges.push_back(range);
        } else {
            return fail("unknown option " + arg);
        }
    }

    if (!wavPath.empty() && !soundWavPath.empty())
        return fail("give --wav or --sound-wav, not both");

    std::vector<board::InputScriptLine> script;
    if (!inputPath.empty()) {
        // Read whole and passed on with its size, as the bytes carry no closing NUL. A read error
        // comes with its own text, while a parse error gets the script's path put in front.
        std::vector<u8> text;
        std::string error;
        if (!board::readHostFile(inputPath, kInputScriptBytes, text, error))
            return fail(error);
        if (!board::parseInputScript(
                std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), script, error))
            return fail(inputPath + ": " + error);
    }

    board::BoardRunImages images;
    // Told after the banks' own errors, which come first.
    std::string soundProgramError;
    if (!dataPath.empty()) {
        images.graphicsRoot = port::toEnginePath(dataPath);
        const std::filesystem::path sound = std::filesystem::path(dataPath) / "vqx7";
        // The result is not tested here on purpose: a failure leaves its text in
        // soundProgramError, which is looked at after the install.
        board::readHostFile((sound / "sprg.bin").string(), kSoundProgramBytes, images.soundProgram,
                            soundProgramError);
        std::error_code ec;
        // Samples named with --samples win over the ones in the data folder. The error_code form
        // of exists() does not throw, so a path that cannot be looked up counts as having no
        // samples, and the run goes on without them.
        if (samplesPath.empty() && std::filesystem::exists(sound / "smpl.bin", ec))
            samplesPath = (sound / "smpl.bin").string();
    } else {
        images.soundProgram = sprggen::buildSoundProgramImage();
    }
    if (!samplesPath.empty()) {
        // Unlike the optional file in the data folder, a sample path that has been settled on must
        // be readable; otherwise the run ends here.
        std::string error;
        if (!board::readHostFile(samplesPath, board::kPcmSampleMemoryBytes, images.samples, error))
            return fail(error);
    }
    // The sound program runs on every run: the presentation follows its music's cues.
    images.sound = true;
    images.wavPath = wavPath;
    board::BoardRunSet set;
    // images is moved from here and must not be read afterwards.
    if (std::string error; !set.install(std::move(images), error))
        return fail(error);
    if (!soundProgramError.empty())
        return fail(soundProgramError);
    // Made on every run, so the engine factory is replaced even without --sound-wav; open() is
    // what creates the sound system and the file. Declared after set, so it is destroyed first and
    // withdraws its audio output while the installed images still exist.
    SoundSystemRecording recording;
    if (!soundWavPath.empty()) {
        if (std::string error; !recording.open(soundWavPath, error))
            return fail(error);
    }

    // Set before the boot so that the operator's settings are already there when the board starts.
    board::gGameOptionVariables = options;
    board::BoardHarness harness;
    harness.boot();
    // With nothing to look at or change between frames, all of them run in one call. Any watch,
    // trace or forced slot needs control after each frame, so the other branch runs them one at a
    // time with the same script.
    if (watches.empty() && !tracePlayers && !traceObjectsEachFrame && !traceSounds && !slots.given) {
        harness.runFrames(frames, script);
    } else {
        SoundTrace sounds;
        sounds.start(); // what the boot queued is not traced
        // Holds one value for each watch, in the same order. It starts with the words as the boot
        // left them, so the first frame prints only what that frame changed.
        std::vector<u16> last;
        for (u32 offset : watches)
            last.push_back(boardWord(offset));
        for (u32 i = 0; i < frames; ++i) {
            // Comes before the frame so that a fight set up within it already finds the forced
            // slots. It is repeated every frame because a record may be waiting for its set-up at
            // any point of the run.
            forceSlots(slots);
            harness.runFrames(1, script);
            for (size_t w = 0; w < watches.size(); ++w) {
                // Compared once a frame: a word that changes and returns to its old value within
                // one frame prints nothing.
                const u16 value = boardWord(watches[w]);
                if (value != last[w])
                    std::printf("frame %u word %05X: %04X\n", harness.frame(), watches[w], value);
                last[w] = value;
            }
            if (tracePlayers)
                tracePlayerRecords(harness.frame());
            if (traceObjectsEachFrame)
                traceObjects(harness.frame());
            if (traceSounds)
                sounds.frame(harness.frame());
            // A run that a broken invariant stops keeps every frame it reported.
            std::fflush(stdout);
        }
    }
    // Has to come after the last board frame, since it closes the recording with a cut quantum;
    // further sound would no longer join on without a gap.
    recording.finish();

    // The harness's own frame count, printed after the trace lines and before the results.
    std::printf("frames %u\n", harness.frame());
    if (!wavPath.empty())
        std::printf("sound %s\n", wavPath.c_str());
    if (!soundWavPath.empty())
        std::printf("sound %s\n", soundWavPath.c_str());
    for (u32 offset : words)
        std::printf("word %05X: %04X\n", offset, boardWord(offset));
    for (const Range& range : ranges)
        printHex(range);
    if (!dumpPath.empty()) {
        std::string error;
        // Results already printed stay valid when this fails, but the picture and the fault line
        // are skipped.
        if (!tools::writeFileWhole(dumpPath, board::gBoardMemory.bytes, board::kBoardMemorySize, error)) {
            std::fprintf(stderr, "boardrun: %s\n", error.c_str());
            return 1;
        }
    }
    if (!pngPath.empty()) {
        std::string error;
        // Takes what the frame buffer holds after the last frame, so one picture is written
        // however many frames ran.
        if (!board::writeFramePng(pngPath, board::gFrameBuffer, error)) {
            std::fprintf(stderr, "boardrun: %s\n", error.c_str());
            return 1;
        }
    }
    if (printFaults) {
        // Counted faults are only reported: the exit code stays 0, so a script that cares has to
        // read this line.
        const board::AddressSpaceFaults& faults = board::addressSpaceFaults();
        std::printf(
            "faults reads %llu writes %llu calls %llu\n", static_cast<unsigned long long>(faults.reads),
            static_cast<unsigned long long>(faults.writes), static_cast<unsigned long long>(faults.calls));
    }
    return 0;
}
