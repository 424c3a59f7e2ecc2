// random_input_script: writes a seeded random input script for boardrun --input: coins into both
// chutes now and then, both start buttons (joins, a second player's join, continues), and both
// sides' sticks and buttons held for random spans, spans of stick only between spans of fighting,
// so that a long run plays select screens on every cell, fights, continues and game overs. The
// same seed always gives the same script.

#include "port/sys/types.h"
#include "tools/common/text_fields.h"

#include <cstdio>
#include <random>
#include <string>

namespace {

constexpr const char* kUsage =
    "usage: random_input_script --seed N [--frames N]\n"
    "Writes an input script for boardrun --input to standard output: \"FRAME PLAYER1 PLAYER2\n"
    "[COINS1 COINS2]\" lines with random inputs of both sides for N board frames (default 100000).\n"
    "  --seed N     the seed of the random inputs (any 32-bit number)\n"
    "  --frames N   board frames the script covers\n";

// The host input word's bits (as boardrun's script carries them).
constexpr u32 kUp = 0x10, kRight = 0x20, kDown = 0x40, kLeft = 0x80, kStart = 0x08;
constexpr u32 kButtons[] = {0x8000, 0x1000, 0x0200, 0x4000, 0x2000, 0x0800};
constexpr u32 kDirections[] = {0,           kUp,          kDown,         kLeft,         kRight,
                               kUp | kLeft, kUp | kRight, kDown | kLeft, kDown | kRight};

// A coin into each chute about every 40 seconds, a start press about every 5 seconds.
constexpr u32 kCoinEvery = 2400;
constexpr u32 kStartEvery = 300;
constexpr u32 kStartFrames = 4;

// The raw engine's numbers only (its distributions differ between libraries): the script of a
// seed is the same on every machine.
class Dice {
public:
    explicit Dice(u32 seed) : mEngine(seed) {}
    u32 below(u32 n) { return static_cast<u32>(mEngine() % n); }

private:
    std::mt19937 mEngine;
};

// Spans of stick-only play (the select cursor wanders to any cell before a button confirms it)
// between spans of fighting, each 5 to 30 seconds.
constexpr u32 kSpanMin = 300, kSpanRange = 1500;

struct Side {
    u32 word = 0;
    u32 until = 0; // the frame the word changes again
    u32 startUntil = 0;
    bool buttons = false;
    u32 spanUntil = 0;
};

u32 randomWord(Dice& dice, bool buttons) {
    u32 word = kDirections[dice.below(9)];
    if (!buttons)
        return word;
    // Most changes press one button or none; a few press two (throws, special moves).
    const u32 presses = dice.below(8);
    const u32 count = presses < 3 ? 0 : presses < 7 ? 1 : 2;
    for (u32 i = 0; i < count; ++i)
        word |= kButtons[dice.below(6)];
    return word;
}

void writeScript(u32 seed, u32 frames) {
    Dice dice(seed);
    Side sides[2];
    u32 last[2] = {~0u, ~0u};
    std::printf("# random_input_script --seed %u --frames %u\n", seed, frames);
    for (u32 frame = 1; frame <= frames; ++frame) {
        u32 coins = 0;
        if (frame % kCoinEvery == kCoinEvery / 2)
            coins = 1;
        if (dice.below(kStartEvery) == 0) {
            Side& side = sides[dice.below(2)];
            side.startUntil = frame + kStartFrames;
        }
        u32 words[2];
        for (u32 s = 0; s < 2; ++s) {
            Side& side = sides[s];
            if (frame >= side.spanUntil) {
                side.buttons = dice.below(2) != 0;
                side.spanUntil = frame + kSpanMin + dice.below(kSpanRange);
            }
            if (frame >= side.until) {
                side.word = randomWord(dice, side.buttons);
                side.until = frame + 2 + dice.below(24);
            }
            words[s] = side.word | (frame < side.startUntil ? kStart : 0);
        }
        if (coins == 0 && words[0] == last[0] && words[1] == last[1])
            continue;
        if (coins != 0)
            std::printf("%u 0x%04X 0x%04X %u %u\n", frame, words[0], words[1], coins, coins);
        else
            std::printf("%u 0x%04X 0x%04X\n", frame, words[0], words[1]);
        last[0] = words[0];
        last[1] = words[1];
    }
}

} // namespace

int main(int argc, char** argv) {
    u32 seed = 0;
    bool seedGiven = false;
    u32 frames = 100000;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (i + 1 >= argc || (arg != "--seed" && arg != "--frames")) {
            std::fprintf(stderr, "random_input_script: %s %s\n%s",
                         i + 1 >= argc ? "missing value after" : "unknown option", arg.c_str(), kUsage);
            return 2;
        }
        const std::string value = argv[++i];
        u32& target = arg == "--seed" ? seed : frames;
        if (!tools::parseDecimalOrHex(value, target)) {
            std::fprintf(stderr, "random_input_script: bad number after %s: %s\n%s", arg.c_str(),
                         value.c_str(), kUsage);
            return 2;
        }
        seedGiven = seedGiven || arg == "--seed";
    }
    if (!seedGiven) {
        std::fprintf(stderr, "random_input_script: give --seed\n%s", kUsage);
        return 2;
    }
    writeScript(seed, frames);
    return 0;
}
