// The stage in a real fight, through boardrun: the camera following the walk, the other layers
// following it, layer 1's streaming, the stage's scene objects and its picture.

#include "game/shell/frame_png.h"
#include "game/shell/video_renderer.h"
#include "port/sys/types.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Work-RAM words (A5 = 0x8000): the layer blocks' x words, their scroll registers, layer 1's
// parity bytes, and the row-scroll word the parallax adds to the main layer's travel.
constexpr u32 kLayer1X = 0x8222, kLayer2X = 0x82A2, kLayer3X = 0x8322;
constexpr u32 kLayer1Register = 0x8022, kLayer3Register = 0x802A;
constexpr u32 kLayer1Parities = 0x8238;
constexpr u32 kRowScrollX = 0x839A;
constexpr u32 kStageWord = 0x8100;

// Both players start; side 1 (stage 0) or side 0 (stage 2, whose layer 1 is streamed) steps its
// cursor once; record 0 walks right from frame 4400 on and pushes record 1 to the stage's end.
std::string walkScript(bool side0Steps) {
    return std::string("2000 0 0 1 1\n2010 0x08 0x08\n2016 0 0\n") +
           (side0Steps ? "2100 0x20 0\n" : "2100 0 0x20\n") + "2102 0 0\n4400 0x20 0\n";
}

// The watched words frame by frame: each frame's values, carried from the last change.
class WatchedWords {
public:
    explicit WatchedWords(const std::string& out) {
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            u32 frame = 0, offset = 0, value = 0;
            if (std::sscanf(line.c_str(), "frame %u word %x: %x", &frame, &offset, &value) == 3)
                mChanges[frame][offset] = static_cast<u16>(value);
        }
    }
    // Calls `each(frame, words)` for every frame from `first` to `last`.
    template <typename Each> void forFrames(u32 first, u32 last, Each each) const {
        std::map<u32, u16> words;
        auto next = mChanges.begin();
        for (u32 frame = 1; frame <= last; ++frame) {
            if (next != mChanges.end() && next->first == frame) {
                for (const auto& [offset, value] : next->second)
                    words[offset] = value;
                ++next;
            }
            if (frame >= first)
                each(frame, words);
        }
    }
    // The first frame `offset` took `value`, or 0.
    u32 firstFrame(u32 offset, u16 value) const {
        for (const auto& [frame, words] : mChanges) {
            const auto it = words.find(offset);
            if (it != words.end() && it->second == value)
                return frame;
        }
        return 0;
    }

private:
    std::map<u32, std::map<u32, u16>> mChanges;
};

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

constexpr u32 kLayer1Memory = 0x20000, kLayerMemoryBytes = 0x4000;

// Layer 1's memory in a dump.
std::string layer1Memory(const std::string& dump) {
    return dump.size() >= kLayer1Memory + kLayerMemoryBytes ? dump.substr(kLayer1Memory, kLayerMemoryBytes)
                                                            : "";
}

struct StageRun {
    ToolRun run;
    std::string layer1AtStart, layer1AtEnd; // layer 1's memory just after the build and at the end
    u32 built = 0;                          // the frame the main layer started at 448
};

// The walk, 5000 frames with the words watched, and layer 1's memory just after the stage's
// screens are built (frame 4360) and at the end.
StageRun walkOnStage(bool side0Steps) {
    const TempFolder dir("boardrun_stage");
    StageRun result;
    if (!dir.write("walk.txt", walkScript(side0Steps))) {
        ADD_FAILURE() << "no script";
        return result;
    }
    const ToolRun start = runToolShared({BOARDRUN_PATH, "--frames", "4360", "--game-word", "3=0", "--input",
                                         dir.path("walk.txt"), "--dump", dir.path("start.bin")},
                                        dir, {{"walk.txt"}, {"start.bin"}});
    EXPECT_EQ(start.exitCode, 0) << start.err;
    result.layer1AtStart = layer1Memory(readFile(dir.path("start.bin")));
    std::vector<std::string> args = {
        BOARDRUN_PATH, "--frames",           "5000",   "--game-word",       "3=0",
        "--input",     dir.path("walk.txt"), "--dump", dir.path("end.bin"), "--faults"};
    for (u32 word : {kLayer1X, kLayer2X, kLayer3X, kLayer1Register, kLayer3Register, kLayer1Parities,
                     kRowScrollX, kStageWord}) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%X", word);
        args.insert(args.end(), {"--watch", text});
    }
    result.run = runToolShared(args, dir, {{"walk.txt"}, {"end.bin"}});
    EXPECT_EQ(result.run.exitCode, 0) << result.run.err;
    EXPECT_NE(result.run.out.find("faults reads 0 writes 0 calls 0"), std::string::npos) << result.run.out;
    result.layer1AtEnd = layer1Memory(readFile(dir.path("end.bin")));
    result.built = WatchedWords(result.run.out).firstFrame(kLayer2X, 448);
    return result;
}

s16 quarter(s16 v) {
    return static_cast<s16>(v >> 2);
}
s16 threeQuarters(s16 v) {
    return static_cast<s16>(v - (v >> 2));
}
s16 sevenEighths(s16 v) {
    return static_cast<s16>(v - (v >> 3));
}

} // namespace

// Stage 0: the camera follows at most 5 pixels a frame and stops at 640; layer 1 follows at 1/4,
// layer 3 at 3/4 of the main layer's travel; its four block screens are built once and never
// streamed.
TEST(BoardrunStage, OnStage0TheCameraFollowsTheWalkToTheStageEndAndTheOtherLayersByTheirFactors) {
    const StageRun stage = walkOnStage(false);
    const WatchedWords words(stage.run.out);
    const u32 built = stage.built;
    ASSERT_GT(built, 4000u) << "the main layer never started";
    u32 moves = 0, atTheEnd = 0;
    u16 previous = 448;
    std::set<u16> layer1Bit5;
    words.forFrames(built, 5000, [&](u32 frame, std::map<u32, u16>& w) {
        ASSERT_EQ(w[kStageWord], 0) << frame;
        const u16 x2 = w[kLayer2X];
        const s32 step = static_cast<s16>(x2 - previous);
        ASSERT_LE(std::abs(step), 5) << frame;
        ASSERT_GE(x2, 256) << frame;
        ASSERT_LE(x2, 640) << frame;
        moves += step != 0;
        if (previous == 640) {
            ASSERT_EQ(x2, 640) << frame << ": left the stage's end while record 0 still pushes";
        }
        atTheEnd += x2 == 640;
        previous = x2;
        const s16 travel = static_cast<s16>(x2 - 448 + w[kRowScrollX]);
        ASSERT_EQ(w[kLayer1X], static_cast<u16>(quarter(travel) + 64)) << frame;
        ASSERT_EQ(w[kLayer3X], static_cast<u16>(threeQuarters(travel) + 448)) << frame;
        ASSERT_EQ(w[kLayer1Register], w[kLayer1X] & 0x1FF) << frame;
        ASSERT_EQ(w[kLayer3Register], w[kLayer3X] & 0x7FF) << frame;
        ASSERT_EQ(w[kLayer1Parities], 0x2020) << frame << ": layer 1 streamed on a stage of whole screens";
        layer1Bit5.insert(w[kLayer1X] & 0x20);
    });
    EXPECT_GT(moves, 30u);
    EXPECT_GT(atTheEnd, 50u) << "the camera reached 640 and stayed";
    EXPECT_EQ(layer1Bit5.size(), 2u) << "layer 1 crossed a 32-pixel column";
    ASSERT_FALSE(stage.layer1AtStart.empty());
    EXPECT_TRUE(stage.layer1AtStart == stage.layer1AtEnd) << "layer 1's memory changed";
}

// Stage 2 streams layer 1: every time its x crosses a 32-pixel column the parity flips and one
// column of blocks is written at the edge it moves toward.
TEST(BoardrunStage, OnAStreamedStageLayer1StreamsAColumnAtEach32PixelsOfTravel) {
    const StageRun stage = walkOnStage(true);
    const WatchedWords words(stage.run.out);
    const u32 built = stage.built;
    ASSERT_GT(built, 4000u) << "the main layer never started";
    u32 crossings = 0, flips = 0;
    u16 lastX = 448, lastParities = 0;
    words.forFrames(built, 5000, [&](u32 frame, std::map<u32, u16>& w) {
        ASSERT_EQ(w[kStageWord], 2) << frame;
        const u16 x1 = w[kLayer1X], x2 = w[kLayer2X];
        // Layer 1 at 7/8 of the main layer's travel.
        ASSERT_EQ(x1, static_cast<u16>(sevenEighths(static_cast<s16>(x2 - 448 + w[kRowScrollX])) + 448))
            << frame;
        // The column parity is the complement of bit 5 of the x it last streamed at.
        ASSERT_EQ(w[kLayer1Parities] & 0xFF, ~x1 & 0x20) << frame;
        if (frame > built) {
            crossings += ((x1 ^ lastX) & 0x20) != 0;
            flips += w[kLayer1Parities] != lastParities;
        }
        lastX = x1;
        lastParities = w[kLayer1Parities];
    });
    EXPECT_GE(crossings, 4u);
    EXPECT_EQ(flips, crossings);
    ASSERT_FALSE(stage.layer1AtStart.empty());
    EXPECT_FALSE(stage.layer1AtStart == stage.layer1AtEnd) << "no column written";
}

namespace {

constexpr u32 kWidth = 384, kHeight = 224;
constexpr u16 kBlack = 0x8000;

// The share of the row's drawn pixels in `later` that `earlier` shows `shift` pixels to the right.
double rowMatch(const std::vector<u16>& earlier, const std::vector<u16>& later, u32 y, u32 shift) {
    u32 drawn = 0, same = 0;
    for (u32 x = 0; x + shift < kWidth; ++x) {
        const u16 now = later[y * kWidth + x];
        if (now == kBlack)
            continue;
        ++drawn;
        same += earlier[y * kWidth + x + shift] == now;
    }
    return drawn >= 32 ? static_cast<double>(same) / drawn : 0.0;
}

} // namespace

// The fight's picture shows the stage: two shots 200 frames apart, and rows of the later one are
// the earlier one's moved left by just as far as layer 1's or layer 3's register moved (a shot
// shows the registers of the frame before). The stage's scene list is in the scene pool.
TEST(BoardrunStage, TheFightsPictureShowsTheLayersMovedByTheirScrollAndThePoolHoldsTheStagesList) {
    const TempFolder dir("boardrun_stage");
    ASSERT_TRUE(dir.write("walk.txt", walkScript(false)));
    const ToolRun earlier =
        runToolShared({BOARDRUN_PATH, "--frames", "4600", "--game-word", "3=0", "--input",
                       dir.path("walk.txt"), "--png", dir.path("earlier.png"), "--trace-objects"},
                      dir, {{"walk.txt"}, {"earlier.png"}});
    ASSERT_EQ(earlier.exitCode, 0) << earlier.err;
    // Stage 0's list (type, subtype), taken from the pool's last record down.
    const std::map<u32, std::pair<u32, u32>> expected = {
        {15, {4, 5}}, {14, {3, 0}}, {13, {0, 2}}, {12, {6, 0}}};
    std::map<u32, std::pair<u32, u32>> scene;
    std::istringstream lines(earlier.out);
    for (std::string line; std::getline(lines, line);) {
        u32 frame = 0, n = 0, type = 0, subtype = 0;
        if (std::sscanf(line.c_str(), "frame %u scene %u type %u subtype %u", &frame, &n, &type, &subtype) ==
                4 &&
            frame == 4600)
            scene[n] = {type, subtype};
    }
    EXPECT_EQ(scene, expected);
    const ToolRun later = runToolShared({BOARDRUN_PATH, "--frames", "4800", "--game-word", "3=0", "--input",
                                         dir.path("walk.txt"), "--png", dir.path("later.png"), "--watch",
                                         "0x8022", "--watch", "0x802A"},
                                        dir, {{"walk.txt"}, {"later.png"}});
    ASSERT_EQ(later.exitCode, 0) << later.err;
    u16 layer1[2] = {}, layer3[2] = {};
    WatchedWords(later.out).forFrames(4599, 4799, [&](u32 frame, std::map<u32, u16>& w) {
        if (frame == 4599 || frame == 4799) {
            layer1[frame == 4799] = w[kLayer1Register];
            layer3[frame == 4799] = w[kLayer3Register];
        }
    });
    const u32 moved1 = (layer1[1] - layer1[0]) & 0x1FF;
    const u32 moved3 = (layer3[1] - layer3[0]) & 0x7FF;
    ASSERT_GT(moved1, 8u);
    ASSERT_GT(moved3, moved1 + 16);
    ASSERT_LT(moved3, 300u);
    std::vector<u16> before, after;
    std::string error;
    ASSERT_TRUE(board::readFramePng(dir.path("earlier.png"), before, error)) << error;
    ASSERT_TRUE(board::readFramePng(dir.path("later.png"), after, error)) << error;
    // A row moved by just that much: it fits whole at that shift, and clearly worse at any shift
    // up to 8 pixels off (a plain row fits every shift and does not count).
    const auto movedBy = [&](u32 y, u32 shift) {
        const double at = rowMatch(before, after, y, shift);
        if (at < 0.99)
            return false;
        for (u32 d = 1; d <= 8; ++d) {
            if (rowMatch(before, after, y, shift - d) > at - 0.02 ||
                rowMatch(before, after, y, shift + d) > at - 0.02)
                return false;
        }
        return true;
    };
    u32 drawn = 0, movedRows = 0;
    for (u32 y = 0; y < kHeight; ++y) {
        for (u32 x = 0; x < kWidth; ++x)
            drawn += after[y * kWidth + x] != kBlack;
        movedRows += movedBy(y, moved1) || movedBy(y, moved3);
    }
    EXPECT_GT(drawn, kWidth * kHeight / 10) << "the stage shows";
    EXPECT_GE(movedRows, 8u) << "no rows moved by " << moved1 << " or " << moved3;
}

namespace {

// A match lost to the computer with continues on (coin setting 9): side 0 joins, takes the
// character the cursor is on and stands still. The digit of record 0 (its byte +0x10D, the high
// byte of the word 0x850C) is watched, and the presentation's pieces (effect type 13) traced.
struct PieceLine {
    unsigned frame, subtype;
    int x, y;
};

TEST(BoardrunStage, ALostMatchCountsTheContinueDigitDownOverItsPiecesThenDropsTheGameOverBanners) {
    const TempFolder dir("boardrun_continue");
    ASSERT_TRUE(dir.write("lose.txt", "2000 0 0 2 0\n2010 0x08 0\n2016 0 0\n2100 0x10 0\n2102 0 0\n"));
    const ToolRun run = runToolShared({BOARDRUN_PATH, "--frames", "29000", "--coin-setting", "9", "--input",
                                       dir.path("lose.txt"), "--watch", "0x850C", "--trace-objects",
                                       "--trace-sounds", "--faults"},
                                      dir, {{"lose.txt"}, {}});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<unsigned> digits, digitFrames;
    std::vector<std::pair<unsigned, unsigned>> voices; // (frame, code) of the digit voices
    std::map<unsigned, std::multiset<unsigned>> piecesByFrame;
    std::map<unsigned, std::vector<PieceLine>> banners; // by subtype: 10 from below, 12 from above
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        unsigned frame = 0, offset = 0, value = 0, slot = 0, type = 0, subtype = 0, state = 0, code = 0;
        int x = 0, y = 0;
        if (std::sscanf(line.c_str(), "frame %u word %x: %x", &frame, &offset, &value) == 3 &&
            offset == 0x850C) {
            digits.push_back(value >> 8);
            digitFrames.push_back(frame);
        } else if (std::sscanf(line.c_str(), "frame %u sound %x", &frame, &code) == 2 && code >= 0x130 &&
                   code <= 0x13F)
            voices.emplace_back(frame, code);
        else if (std::sscanf(line.c_str(), "frame %u effect %u type %u subtype %u state %x x %d y %d", &frame,
                             &slot, &type, &subtype, &state, &x, &y) == 7 &&
                 type == 13) {
            piecesByFrame[frame].insert(subtype);
            if (subtype == 10 || subtype == 12)
                banners[subtype].push_back({frame, subtype, x, y});
        }
    }
    // The digit from 9 down to 0, one step at a time.
    const auto nine = std::find(digits.begin(), digits.end(), 9u);
    ASSERT_NE(nine, digits.end()) << "no countdown";
    EXPECT_EQ(std::vector<unsigned>(nine, digits.end()),
              (std::vector<unsigned>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
    // Each digit speaks once, 0x139 down to 0x130, while it is shown.
    const size_t first = static_cast<size_t>(nine - digits.begin());
    ASSERT_EQ(voices.size(), 10u);
    for (size_t n = 0; n < voices.size(); ++n) {
        EXPECT_EQ(voices[n].second, 0x139u - n) << n;
        EXPECT_GE(voices[n].first, digitFrames[first + n]) << n;
        if (first + n + 1 < digitFrames.size()) {
            EXPECT_LT(voices[n].first, digitFrames[first + n + 1]) << n;
        }
    }
    // The countdown's twelve pieces stand from its first frame; game over brings its three and
    // the banners' two companions.
    ASSERT_FALSE(piecesByFrame.empty());
    const std::multiset<unsigned> countdown = {0, 0, 2, 4, 6, 14, 16, 16, 18, 18, 20, 20};
    const std::multiset<unsigned> gameOver = {8, 10, 12, 22, 22};
    EXPECT_EQ(piecesByFrame.begin()->second, countdown);
    unsigned countdownFrames = 0, gameOverFrames = 0;
    for (const auto& [frame, pieces] : piecesByFrame) {
        if (pieces == countdown)
            ++countdownFrames;
        else if (pieces == gameOver)
            ++gameOverFrames;
    }
    EXPECT_GT(countdownFrames, 9u * 254u) << "the pieces last the ten digits";
    EXPECT_GT(gameOverFrames, 100u);
    // Each banner drops from its side to y 0x80 at x 0xC0, shakes and rests there.
    for (const unsigned subtype : {10u, 12u}) {
        const std::vector<PieceLine>& b = banners[subtype];
        ASSERT_GT(b.size(), 60u) << subtype;
        EXPECT_EQ(b.front().y, subtype == 10 ? 0x100 : 0) << subtype;
        bool shook = false;
        for (const PieceLine& p : b) {
            EXPECT_EQ(p.x, 0xC0);
            shook = shook || (p.y != 0x80 && p.y > 0x70 && p.y < 0x90);
        }
        EXPECT_TRUE(shook) << subtype;
        for (size_t i = b.size() - 10; i < b.size(); ++i)
            EXPECT_EQ(b[i].y, 0x80) << subtype << " settled";
    }
    EXPECT_NE(run.out.find("faults reads 0 writes 0 calls 0"), std::string::npos);
}

// One coin and side 0's start against the computer: after the select screen the next-battle
// screen (effect type 19's parts) shows. Its steps wait on the parts' arrival bits (A5+0x12, the
// low byte of the watched word 0x8012, its high byte the phase A5+0x13 the screen hands them):
// the phase moves on from k the frame the bits reach beat k (3, 3, 15, 32, 64), after frames below
// it; the parts leave on phase 0xFF and the screen ends once their bits make 0xFF.
TEST(BoardrunStage, TheNextBattleScreenMovesOnTheArrivalBitsItsPartsRaise) {
    const TempFolder dir("boardrun_next_battle");
    ASSERT_TRUE(dir.write("one.txt", "2000 0 0 1 0\n2010 0x08 0\n2016 0 0\n2100 0x20 0\n2102 0 0\n"));
    const ToolRun run =
        runToolShared({BOARDRUN_PATH, "--frames", "4620", "--game-word", "3=0", "--input",
                       dir.path("one.txt"), "--watch", "0x8012", "--trace-objects", "--faults"},
                      dir, {{"one.txt"}, {}});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("faults reads 0 writes 0 calls 0"), std::string::npos);
    std::set<u32> partFrames;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        unsigned frame = 0, slot = 0, type = 0, subtype = 0, state = 0;
        int x = 0, y = 0;
        if (std::sscanf(line.c_str(), "frame %u effect %u type %u subtype %u state %x x %d y %d", &frame,
                        &slot, &type, &subtype, &state, &x, &y) == 7 &&
            type == 19)
            partFrames.insert(frame);
    }
    ASSERT_GT(partFrames.size(), 200u) << "the screen's parts";
    const u32 first = *partFrames.begin(), last = *partFrames.rbegin();
    const WatchedWords words(run.out);
    constexpr u8 kBeats[5] = {3, 3, 15, 32, 64};
    std::vector<u32> moves;      // the frames the phase moved on to 1..5
    std::vector<bool> waited(5); // the bits were below the beat for some frames of the phase
    u32 phaseBefore = 0, bitsBefore = 0, endBits = 0;
    words.forFrames(first, last + 1, [&](u32 frame, const std::map<u32, u16>& w) {
        const auto it = w.find(0x8012);
        const u32 word = it != w.end() ? it->second : 0;
        const u32 phase = word >> 8, bits = word & 0xFF;
        if (phaseBefore < 5 && bitsBefore < kBeats[phaseBefore] && frame > first)
            waited[phaseBefore] = true;
        if (phase == phaseBefore + 1 && phase <= 5) {
            moves.push_back(frame);
            EXPECT_GE(bitsBefore, kBeats[phaseBefore]) << "phase " << phase << " at frame " << frame;
            EXPECT_EQ(bits, 0u) << "the bits start again";
        }
        if (phase == 0xFF)
            endBits = std::max(endBits, bits);
        phaseBefore = phase;
        bitsBefore = bits;
    });
    ASSERT_EQ(moves.size(), 5u) << run.out.substr(0, 4000);
    for (u32 k = 0; k < 5; ++k)
        EXPECT_TRUE(waited[k]) << "phase " << k << " waited for its parts";
    EXPECT_EQ(endBits, 0xFFu) << "the leaving parts' bits";
    EXPECT_LT(last, 4600u) << "the screen ended and its parts with it";
}

} // namespace

namespace {

// Both sides start a versus match; side 1 steps its cursor and stands still, side 0 walks in and
// punches until frame 12000 (it has won both rounds by then) and then lets go, so the win screen
// runs its time.
std::string versusWinScript() {
    std::string script = "2000 0 0 1 1\n2010 0x08 0x08\n2016 0 0\n2100 0 0x80\n2102 0 0\n";
    u32 frame = 4400;
    for (; frame < 12000; frame += 16)
        script += std::to_string(frame) + " 0x8020 0\n" + std::to_string(frame + 2) + " 0x20 0\n";
    return script + std::to_string(frame) + " 0 0\n";
}

struct PartLine {
    unsigned slot, subtype;
    int x, y;
};

} // namespace

// The won match's screen: one frame brings the whole match-end set of a versus match (portrait,
// banner, name, the win count, the text and two bars; no story text), and it stays whole. The
// portrait slides in by steps of 48, 46 ... 2 and stops exactly at x 0xC0 on its 24th frame; the
// bars stand at y 0x20 and 0xF0 from their 11th; portrait, name and win count show the winner.
TEST(BoardrunStage, AWonVersusMatchShowsTheWinnersMatchEndSet) {
    const TempFolder dir("boardrun_won");
    ASSERT_TRUE(dir.write("win.txt", versusWinScript()));
    constexpr unsigned kLastFrame = 12600;
    const ToolRun run = runToolShared({BOARDRUN_PATH, "--frames", std::to_string(kLastFrame), "--game-word",
                                       "3=0", "--input", dir.path("win.txt"), "--trace-objects",
                                       "--trace-players", "--dump", dir.path("end.bin"), "--faults"},
                                      dir, {{"win.txt"}, {"end.bin"}});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("faults reads 0 writes 0 calls 0"), std::string::npos);
    std::map<unsigned, std::vector<PartLine>> parts; // type 18, by frame
    int vitality[2] = {};
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        unsigned frame = 0, slot = 0, type = 0, subtype = 0, state = 0, record = 0;
        int x = 0, y = 0, v = 0;
        if (std::sscanf(line.c_str(), "frame %u effect %u type %u subtype %u state %x x %d y %d", &frame,
                        &slot, &type, &subtype, &state, &x, &y) == 7 &&
            type == 18)
            parts[frame].push_back({slot, subtype, x, y});
        else if (std::sscanf(line.c_str(), "frame %u record %u state %x x %d y %d vitality %d", &frame,
                             &record, &state, &x, &y, &v) == 6 &&
                 record < 2)
            vitality[record] = v;
    }
    ASSERT_FALSE(parts.empty()) << "no match-end parts";
    EXPECT_GT(vitality[0], 0);
    EXPECT_LE(vitality[1], 0) << "side 0 won";
    const unsigned first = parts.begin()->first;
    ASSERT_EQ(parts.rbegin()->first, kLastFrame) << "the set is still up at the end of the run";
    const std::multiset<unsigned> versusSet = {0, 2, 4, 6, 8, 10, 10};
    std::map<unsigned, unsigned> slotOf; // by subtype: 0, 4 and 8 appear once
    for (const PartLine& p : parts.begin()->second)
        slotOf[p.subtype] = p.slot;
    int portraitX = 0;
    for (unsigned frame = first; frame <= kLastFrame; ++frame) {
        SCOPED_TRACE(::testing::Message()
                     << "frame " << frame << ", " << frame - first << " after the first");
        const auto at = parts.find(frame);
        ASSERT_NE(at, parts.end());
        std::multiset<unsigned> subtypes;
        std::vector<int> barYs;
        for (const PartLine& p : at->second) {
            subtypes.insert(p.subtype);
            if (p.subtype == 10)
                barYs.push_back(p.y);
            if (p.subtype == 0) {
                const unsigned k = frame - first;
                if (k >= 1 && k <= 24) {
                    EXPECT_EQ(p.x - portraitX, static_cast<int>(50 - 2 * k));
                }
                if (k >= 24) {
                    EXPECT_EQ(p.x, 0xC0);
                }
                portraitX = p.x;
            }
        }
        ASSERT_EQ(subtypes, versusSet);
        std::sort(barYs.begin(), barYs.end());
        if (frame - first >= 11) {
            EXPECT_EQ(barYs, (std::vector<int>{0x20, 0xF0}));
        } else {
            EXPECT_NE(barYs, (std::vector<int>{0x20, 0xF0}));
        }
    }
    // The owners (word +0x36 of the effect records at A5+0x3000, 0x80 apart): the winner, record 0.
    const std::string dump = readFile(dir.path("end.bin"));
    ASSERT_GE(dump.size(), 0x4000u);
    for (const unsigned subtype : {0u, 4u, 8u}) {
        const size_t owner = 0xB000 + 0x80 * slotOf.at(subtype) + 0x36;
        const unsigned word = static_cast<u8>(dump[owner]) | static_cast<u8>(dump[owner + 1]) << 8;
        EXPECT_EQ(word, 0x8400u) << "subtype " << subtype;
    }
}

// The won match's screen as the picture shows it once its parts have settled: the two bars whole
// and alike, flush with the top and the bottom edge, and each text column's letters all the way
// up the screen (ink of the screen palette's text pen in every 64-row band of its column), not only
// by the bottom edge where the parts stand.
TEST(BoardrunStage, TheWonMatchsScreenShowsItsBarsWholeAndItsTextsUpTheScreen) {
    const TempFolder dir("boardrun_won_picture");
    ASSERT_TRUE(dir.write("win.txt", versusWinScript()));
    const ToolRun run =
        runToolShared({BOARDRUN_PATH, "--frames", "12700", "--game-word", "3=0", "--input",
                       dir.path("win.txt"), "--png", dir.path("won.png"), "--dump", dir.path("won.bin")},
                      dir, {{"win.txt"}, {"won.png", "won.bin"}});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<u16> shot;
    std::string error;
    ASSERT_TRUE(board::readFramePng(dir.path("won.png"), shot, error)) << error;
    const std::string dump = readFile(dir.path("won.bin"));
    constexpr u32 kScreenPalette = 0x2C000 + 32 * 27;
    ASSERT_GE(dump.size(), kScreenPalette + 32u);
    const auto colour = [&](u32 pen) {
        return board::convertPaletteWord(
            static_cast<u16>(static_cast<u8>(dump[kScreenPalette + 2 * pen]) |
                             static_cast<u8>(dump[kScreenPalette + 2 * pen + 1]) << 8));
    };
    std::set<u16> screenColours;
    for (u32 pen = 0; pen < 15; ++pen)
        screenColours.insert(colour(pen));
    const u16 text = colour(14); // the text pen
    const auto at = [&](u32 x, u32 y) { return shot[y * kWidth + x]; };
    // Between the win count's column and the banner nothing else stands on the bars' rows (the
    // bar's 14 inner rows: its first and last are clear).
    u32 barPixels = 0;
    for (u32 y = 1; y < 15; ++y)
        for (u32 x = 32; x < 112; ++x) {
            ASSERT_EQ(at(x, y), at(x, y + 208)) << x << "," << y << ": the bars differ";
            barPixels += screenColours.count(at(x, y)) != 0;
        }
    EXPECT_EQ(barPixels, 14u * 80u) << "the bars' rows hold only the bars";
    u32 stage = 0;
    for (u32 x = 32; x < 112; ++x)
        stage += screenColours.count(at(x, 16)) == 0 && screenColours.count(at(x, 207)) == 0;
    EXPECT_GT(stage, 40u) << "the stage shows next to the bars";
    // The columns: the win count at x 18, the name at 0x168 and the rising text at 0x178, each a
    // letter 16 pixels wide from 8 left of its x (the picture's x 0 is the parts' x 0).
    for (const u32 left : {10u, 352u, 368u}) {
        SCOPED_TRACE(::testing::Message() << "column at " << left);
        for (u32 band = 0; band + 64 <= kHeight; band += 64) {
            u32 inked = 0;
            for (u32 y = band; y < band + 64; ++y)
                for (u32 x = left; x < left + 16; ++x)
                    inked += at(x, y) == text;
            EXPECT_GE(inked, 40u) << "rows " << band << " to " << band + 63;
        }
    }
}

// A long fight of random input, with knock-downs, throws and jumps landing on the floor: at its
// end each fighter still draws in front of the stage, its own main colour in the columns about
// its record's x less the camera's. A landing once cleared the record's sprite word (the word
// after the y position) with the y fraction, and the figure went behind the stage for good.
TEST(BoardrunStage, FightersStillShowAfterARandomFightsLandings) {
    const TempFolder dir("boardrun_fighters_shown");
    const ToolRun script = runTool({RANDOM_INPUT_SCRIPT_PATH, "--seed", "1", "--frames", "9000"}, dir);
    ASSERT_EQ(script.exitCode, 0) << script.err;
    ASSERT_TRUE(dir.write("random.txt", script.out));
    struct Case {
        const char* slots;
        const char* frames;
    };
    for (const Case& c : {Case{"25,2", "9000"}, Case{"30,2", "8800"}}) {
        SCOPED_TRACE(::testing::Message() << "slots " << c.slots);
        const ToolRun run = runToolShared({BOARDRUN_PATH, "--frames", c.frames, "--slots", c.slots, "--input",
                                           dir.path("random.txt"), "--png", dir.path("fight.png"), "--dump",
                                           dir.path("fight.bin")},
                                          dir, {{"random.txt"}, {"fight.png", "fight.bin"}});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::vector<u16> shot;
        std::string error;
        ASSERT_TRUE(board::readFramePng(dir.path("fight.png"), shot, error)) << error;
        const std::string dump = readFile(dir.path("fight.bin"));
        ASSERT_GE(dump.size(), 0x2E000u);
        const auto word = [&](u32 offset) {
            return static_cast<u16>(static_cast<u8>(dump[offset]) | static_cast<u8>(dump[offset + 1]) << 8);
        };
        const s32 camera = static_cast<s16>(word(kLayer2X));
        for (const u32 record : {0x8400u, 0x8800u}) {
            SCOPED_TRACE(::testing::Message() << "record " << std::hex << record);
            ASSERT_NE(dump[record], 0) << "the record is active";
            const u32 row = static_cast<u8>(dump[record + 0x0D]);
            const u16 main = board::convertPaletteWord(word(0x2C000 + 32 * row + 2 * 3)); // pen 3
            const s32 middle = static_cast<s16>(word(record + 0x12)) - camera;
            ASSERT_GE(middle, 0) << "on the screen";
            ASSERT_LT(middle, static_cast<s32>(kWidth));
            u32 own = 0;
            // Below the bars and above the bottom gauges.
            for (u32 y = 48; y < 200; ++y)
                for (s32 x = std::max(middle - 48, 0); x < std::min(middle + 48, static_cast<s32>(kWidth));
                     ++x)
                    own += shot[y * kWidth + static_cast<u32>(x)] == main;
            EXPECT_GT(own, 100u) << "the figure shows at x " << middle;
        }
    }
}
