// apprun --scene overlay as a user runs it on both screens, through every phase of the generated
// state: each printed frame's fields against what the platform system makes of the phase, the
// quads against the overlay's layout of those fields and the cells each phase shows, the names'
// widths against the names rasterised with the overlay's font, and the last picture's panels and
// name strips against the drawer's formula (the strip's texel times white, alpha-blended over the
// panels over the board, as the device blends: in the stored codes).

#include "platform/arcade/system/varika_overlay.h"
#include "platform/arcade/system/varika_overlay_layout.h"
#include "port/gpu/gpu_device.h"
#include "port/window/glyph_rasterizer.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_board_display_scene.h"
#include "tools/apprun/apprun_overlay_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

constexpr u32 kOverlayTestFrames = kOverlayPhaseFrames * kOverlayPhases; // one whole cycle

// What one printed player line says. The reader below fills it with a braced list in this very
// order, so moving a field here means moving the matching regex group there.
struct OverlayPlayerLine {
    s32 info, ask, cursor, time;
    u32 wins, losses, points, old;
    std::string name;
};

// All that the tool printed about one frame, gathered from several kinds of line. Each kind fills
// its own fields, and they may come in any order.
struct OverlayFrameLines {
    s32 viewWidth = 0, viewHeight = 0, service = 0, notice = 0, noticeOption = 0, center = 0,
        centerOption = 0, countDown = 0;
    u32 playOver = 0;
    OverlayPlayerLine players[2];
    u32 quadCount = 0;
    s32 nameWidths[2] = {};
    // Keyed by the index printed with the quad, so an index printed twice overwrites the first and
    // shows up later as a count that is too small.
    std::map<u32, VarikaQuad> quads;
    // Bit 1 is the view line, bits 2 and 4 are the lines of players 0 and 1, and bit 8 is the quad
    // count. A complete frame therefore reads 15.
    u32 seen = 0; // which of the three frame lines came
};

// The sRGB curve: a straight line near black and a power above it, clamped and rounded to 0..255.
// A linear 0.5 comes out as 0.735, which is code 188.
u32 overlayEncode(f64 linear) {
    const f64 e = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
    return static_cast<u32>(std::lround(255.0 * std::clamp(e, 0.0, 1.0)));
}

// The board's grey through the game's chain: 5-bit linear, the game's gamma, sRGB.
u32 overlayBoardCode(u32 component) {
    // The mask lets the caller pass a whole pixel shifted into place, without cutting out the
    // component first. A full 31 gives 1.0 and so 255, whatever the gamma.
    return overlayEncode(std::pow(static_cast<f64>(component & 31u) / 31.0, 1.0 / kBoardDisplayGamma));
}

// The digit cells of "%d".
std::vector<s32> overlayDigits(u32 n) {
    // Cells 44 to 53 are the digits 0 to 9, so 42 becomes 48 and 46. Zero gives one cell, 44, and
    // there are no leading zeros.
    std::vector<s32> cells;
    for (char ch : std::to_string(n))
        cells.push_back(44 + (ch - '0'));
    return cells;
}

// The cells (of the cell texture) the overlay's layout tables put on the screen for this frame's fields,
// written out here from those tables rather than read back through the layout code.
std::vector<s32> overlayExpectedCells(const OverlayFrameLines& f, bool wide) {
    // Collected in whatever order is easiest to write and sorted at the end. The caller sorts its
    // own list too, so the two compare as multisets, in which a digit used twice has to appear
    // twice.
    std::vector<s32> cells;
    auto add = [&](std::initializer_list<s32> list) { cells.insert(cells.end(), list); };
    auto addDigits = [&](u32 n) {
        const std::vector<s32> d = overlayDigits(n);
        cells.insert(cells.end(), d.begin(), d.end());
    };
    // The two screens have separate cells for this mark: states 1 and 2 are cells 0 and 1 on the
    // wide screen and cells 2 and 3 on the 640 one. In other states nothing is drawn.
    if (f.service == 1 || f.service == 2)
        cells.push_back(wide ? f.service - 1 : f.service + 1);
    // The option is a number shown after the text for notices 13 and 15, and is ignored for the
    // others. Notice 13 with option 42 gives cells 12, 13, 48 and 46.
    switch (f.notice) {
    case 13:
        add({12, 13});
        addDigits(static_cast<u32>(f.noticeOption));
        break;
    case 15:
        add({12, 15, 16});
        addDigits(static_cast<u32>(f.noticeOption));
        break;
    case 17:
        add({17, 71});
        break;
    case 14:
        add({14});
        break;
    default:
        break;
    }
    // The question with its two answers, shared by panels 33, 34 and 36. Cells 39 and 40 are the
    // answers, one of which the caller expects may be orange.
    const std::initializer_list<s32> question = {41, 39, 42, 40, 43};
    for (const OverlayPlayerLine& p : f.players) {
        // A question put to the player takes the place of the plain information, so info counts
        // just when ask is 0.
        const s32 id = p.ask != 0 ? p.ask : p.info;
        // These panels carry no remaining time, and neither does 68 in the test below. For the
        // rest a time of 0 is still drawn, as one digit, while a negative one is not.
        const bool bottom = id == 30 || id == 31 || id == 32 || id == 61 || id == 62;
        if (id != 0 && !bottom && id != 68 && p.time >= 0)
            addDigits(static_cast<u32>(p.time));
        switch (id) {
        case 18:
            add({18, 19, 20, 60});
            break;
        case 21:
            add({21, 20, 60});
            break;
        case 22:
        case 30:
            cells.push_back(id);
            break;
        case 33: {
            // Record line, points line, the cell, the question line.
            addDigits(p.wins);
            add({62});
            addDigits(p.losses);
            add({63, 64});
            char rate[16];
            const u32 games = p.wins + p.losses;
            // A player without games gets 0.0 instead of a division by zero. Three wins and one
            // loss give "75.0", so cells 51, 49, 65 and 44. One decimal makes at least three
            // characters, so the width of 2 never pads with a blank, which the digit formula below
            // could not take.
            std::snprintf(rate, sizeof rate, "%2.1f", games ? 100.0 * p.wins / games : 0.0);
            for (const char* c = rate; *c; ++c)
                cells.push_back(*c == '.' ? 65 : 44 + (*c - '0'));
            add({66, 70});
            addDigits(p.points);
            add({67, 33});
            cells.insert(cells.end(), question);
            break;
        }
        case 34:
            add({34, 35});
            cells.insert(cells.end(), question);
            break;
        case 36:
            add({36, 37, 38});
            cells.insert(cells.end(), question);
            break;
        default:
            break;
        }
    }
    if (f.center == 4)
        add({4});
    if (f.center == 5) {
        add({5, 6, 7, 8});
        char hex[16];
        // Eight digits with leading zeros, so this code adds eight cells whatever its value. The
        // letters go on from the digits: 'A' is cell 54 and 'F' is cell 59.
        std::snprintf(hex, sizeof hex, "%08X", static_cast<u32>(f.centerOption));
        for (const char* c = hex; *c; ++c)
            cells.push_back(44 + (*c <= '9' ? *c - '0' : *c - 'A' + 10));
    }
    // The results have a line for each player whose name has a width. A player without a name adds
    // no cells here, not even the points.
    if (f.playOver == 2)
        for (s32 p = 0; p < 2; ++p)
            if (f.nameWidths[p] > 0) {
                add({70, 68, 67});
                addDigits(f.players[p].old);
                addDigits(f.players[p].points);
            }
    // Needed for the comparison in the caller, which sorts the cells it read from the tool in the
    // same way.
    std::sort(cells.begin(), cells.end());
    return cells;
}

// One run at 640 x 480 or 1280 x 768.
void checkOverlayRun(bool wide) {
    // Returns void because the ASSERT macros leave the function they stand in. A failed one ends
    // this run, and the loop in the test still tries the other screen size.
    const s32 screenWidth = wide ? 1280 : 640, screenHeight = wide ? 768 : 480;
    const TempFolder dir{"apprun_overlay_scene"};
    // SDL's dummy driver lets the tool run on a machine without a display.
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    // The tool gets its own copy of the run data, so whatever it writes there lands in the
    // temporary folder and not in the source tree.
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path("overlay.png");
    // One whole cycle of phases is run, so that each phase gets its printed frames and the picture
    // saved at the end falls in the last phase.
    std::vector<std::string> args = {
        APPRUN_PATH, "--data", data, "--scene", "overlay", "--frames", std::to_string(kOverlayTestFrames),
        "--png",     png};
    if (wide)
        args.push_back("--hd");
    const ToolRun result = runToolShared(args, dir, {{"rundata"}, {"overlay.png"}});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    // Ordered by frame number. The readers below create an entry on first use, so it does not
    // matter which line of a frame is met first.
    std::map<u32, OverlayFrameLines> frames;
    // Each use adds one capture group. Inserting a field into a pattern below moves the numbers of
    // the groups that follow it.
    const std::string n = "(-?[0-9]+)";
    const std::regex head("overlay frame ([0-9]+): view " + n + " x " + n + " service " + n + " notice " + n +
                          "/" + n + " center " + n + "/" + n + " count-down " + n + " play-over ([0-9]+)\n");
    // The iterators refer to the output and the regex without copying them, so both must be named
    // objects that outlive the loop.
    for (auto it = std::sregex_iterator(result.out.begin(), result.out.end(), head);
         it != std::sregex_iterator(); ++it) {
        OverlayFrameLines& f = frames[static_cast<u32>(std::stoul((*it)[1]))];
        f.viewWidth = std::stoi((*it)[2]);
        f.viewHeight = std::stoi((*it)[3]);
        f.service = std::stoi((*it)[4]);
        f.notice = std::stoi((*it)[5]);
        f.noticeOption = std::stoi((*it)[6]);
        f.center = std::stoi((*it)[7]);
        f.centerOption = std::stoi((*it)[8]);
        f.countDown = std::stoi((*it)[9]);
        f.playOver = static_cast<u32>(std::stoul((*it)[10]));
        f.seen |= 1;
    }
    // The name runs to the end of the line and may hold blanks, but it needs at least one
    // character. A player without a name is printed as "-".
    const std::regex player("overlay frame ([0-9]+) player ([01]): info " + n + " ask " + n + " cursor " + n +
                            " time " + n +
                            " wins ([0-9]+) losses ([0-9]+) points ([0-9]+) old ([0-9]+) "
                            "name ([^\n]+)\n");
    for (auto it = std::sregex_iterator(result.out.begin(), result.out.end(), player);
         it != std::sregex_iterator(); ++it) {
        OverlayFrameLines& f = frames[static_cast<u32>(std::stoul((*it)[1]))];
        f.players[std::stoi((*it)[2])] = {std::stoi((*it)[3]),
                                          std::stoi((*it)[4]),
                                          std::stoi((*it)[5]),
                                          std::stoi((*it)[6]),
                                          static_cast<u32>(std::stoul((*it)[7])),
                                          static_cast<u32>(std::stoul((*it)[8])),
                                          static_cast<u32>(std::stoul((*it)[9])),
                                          static_cast<u32>(std::stoul((*it)[10])),
                                          (*it)[11]};
        // Player 0 sets bit 2 and player 1 sets bit 4, so a frame that lacks one of them is
        // noticed.
        f.seen |= 2 << std::stoi((*it)[2]);
    }
    const std::regex count("overlay frame ([0-9]+): quads ([0-9]+) names " + n + " " + n + "\n");
    for (auto it = std::sregex_iterator(result.out.begin(), result.out.end(), count);
         it != std::sregex_iterator(); ++it) {
        OverlayFrameLines& f = frames[static_cast<u32>(std::stoul((*it)[1]))];
        f.quadCount = static_cast<u32>(std::stoul((*it)[2]));
        f.nameWidths[0] = std::stoi((*it)[3]);
        f.nameWidths[1] = std::stoi((*it)[4]);
        f.seen |= 8;
    }
    // Positions may carry a minus sign while sizes may not. A quad line with a negative size fails
    // to match and is missed in the count later.
    const std::regex quad("overlay frame ([0-9]+) quad ([0-9]+): ([a-z0-9-]+) cell " + n + " src " + n + "," +
                          n + " ([0-9]+)x([0-9]+) dst " + n + "," + n +
                          " ([0-9]+)x([0-9]+) colour 0x([0-9A-F]{8}) "
                          "priority " +
                          n + "\n");
    const std::map<std::string, u8> kinds = {
        {"panel", kVarikaTextureNone},           {"cells", kVarikaTextureCells},
        {"count-wide", kVarikaTextureCountWide}, {"count-640", kVarikaTextureCount640},
        {"name0", kVarikaTextureName0},          {"name1", kVarikaTextureName1}};
    for (auto it = std::sregex_iterator(result.out.begin(), result.out.end(), quad);
         it != std::sregex_iterator(); ++it) {
        VarikaQuad q;
        // An unknown kind of texture ends the run with the offending line in the message, instead
        // of an exception from at() below.
        ASSERT_TRUE(kinds.count((*it)[3])) << (*it)[0];
        q.texture = kinds.at((*it)[3]);
        q.cell = std::stoi((*it)[4]);
        q.srcX = std::stoi((*it)[5]);
        q.srcY = std::stoi((*it)[6]);
        q.srcWidth = std::stoi((*it)[7]);
        q.srcHeight = std::stoi((*it)[8]);
        q.x = std::stoi((*it)[9]);
        q.y = std::stoi((*it)[10]);
        q.width = std::stoi((*it)[11]);
        q.height = std::stoi((*it)[12]);
        // The group holds the eight digits after "0x", hence the explicit base 16.
        q.colour = static_cast<u32>(std::stoul((*it)[13], nullptr, 16));
        q.priority = std::stoi((*it)[14]);
        frames[static_cast<u32>(std::stoul((*it)[1]))].quads[static_cast<u32>(std::stoul((*it)[2]))] = q;
    }
    // The tool prints one frame in kOverlayLineFrames. A wrong number of entries means that the
    // output was cut short or its format changed, so nothing further is worth checking.
    ASSERT_EQ(frames.size(), kOverlayTestFrames / kOverlayLineFrames) << result.out;

    // The names as the overlay rasterises them, with its font.
    std::string error;
    const std::unique_ptr<port::GlyphRasterizer> font =
        port::openGlyphRasterizer(port::defaultOverlayFontPath(), 20, error);
    // The rasteriser is used right below, so a font that cannot be opened must end the run here,
    // with its reason.
    ASSERT_NE(font, nullptr) << error;
    std::vector<u32> strips[3];
    s32 stripWidths[3] = {};
    for (u32 i = 0; i < 3; ++i) {
        // Each strip has its full fixed size, whatever the width of its name. That width comes
        // back separately, and the rows stay kVarikaStripWidth texels apart.
        strips[i].resize(size_t{kVarikaStripWidth} * kVarikaStripHeight);
        stripWidths[i] = rasteriseVarikaName(font.get(), kOverlayNames[i], strips[i].data());
        // A name that came out empty would match an empty strip in the picture, so a real width is
        // asked for first.
        EXPECT_GT(stripWidths[i], 20) << i;
    }

    // The service answers the card records first in phase 2.
    const u32 firstRecord = 2 * kOverlayPhaseFrames;
    for (const auto& [frame, f] : frames) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        EXPECT_EQ(frame % kOverlayLineFrames, 0u);
        // Without all four lines the fields would still hold their starting zeros, and the checks
        // below would compare those.
        ASSERT_EQ(f.seen, 15u) << "a line of the frame is missing";
        // With 24 frames and 6 phases, each phase lasts 4 frames: frame 9 is in phase 2 and frame
        // 22 in phase 5.
        const u32 phase = (frame / kOverlayPhaseFrames) % kOverlayPhases;
        EXPECT_EQ(f.viewWidth, screenWidth);
        EXPECT_EQ(f.viewHeight, screenHeight);
        // These tables have one entry for each phase, indexed by the phase computed above. Another
        // phase needs a new entry in each of them.
        const s32 services[kOverlayPhases] = {0, 1, 1, 1, 2, 1};
        const s32 notices[kOverlayPhases][2] = {{0, 0}, {13, 7}, {13, 42}, {15, 3}, {17, 0}, {14, 0}};
        EXPECT_EQ(f.service, services[phase]);
        EXPECT_EQ(f.notice, notices[phase][0]);
        EXPECT_EQ(f.noticeOption, notices[phase][1]);
        EXPECT_EQ(f.center, phase == 0 ? 4 : phase == 4 ? 5 : 0);
        // The error code is set at the start of phase 4 and stays in the field through phase 5,
        // when the centre no longer shows it. So the test is on the frame and not on the phase.
        EXPECT_EQ(f.centerOption, frame >= 4 * kOverlayPhaseFrames ? static_cast<s32>(kOverlayErrorCode) : 0);
        const s32 countDown = kOverlayCountDownStartMs - static_cast<s32>(frame) * kOverlayCountDownStepMs;
        // Once the count-down has run below zero it reads -1, however far below it would be.
        // Exactly 0 is still a running count.
        EXPECT_EQ(f.countDown, countDown < 0 ? -1 : countDown);
        EXPECT_EQ(f.playOver, phase == 5 ? 2u : 0u);
        const s32 panels[2][kOverlayPhases][2] = {{{0, 0}, {18, 0}, {0, 33}, {0, 34}, {30, 0}, {0, 0}},
                                                  {{0, 0}, {21, 0}, {0, 33}, {0, 36}, {22, 0}, {0, 0}}};
        for (s32 p = 0; p < 2; ++p) {
            SCOPED_TRACE("player " + std::to_string(p));
            const OverlayPlayerLine& l = f.players[p];
            EXPECT_EQ(l.info, panels[p][phase][0]);
            EXPECT_EQ(l.ask, panels[p][phase][1]);
            // The cursor changes sides every second frame: 0 for frames 0 and 1, 1 for frames 2
            // and 3, and so on.
            EXPECT_EQ(l.cursor, static_cast<s32>((frame / 2) % 2));
            EXPECT_EQ(l.time, (kOverlayTimeStartMs - static_cast<s32>(frame) * kOverlayTimeStepMs) / 1000);
            // Once answered, the record is kept to the end of the cycle, including phases that do
            // not show it. Before that the counts are 0 and the name is "-".
            const bool record = frame >= firstRecord;
            EXPECT_EQ(l.wins, record ? static_cast<u32>(kOverlayWins) : 0u);
            EXPECT_EQ(l.losses, record ? static_cast<u32>(kOverlayLosses) : 0u);
            // The two players' points differ by 10, so swapped players would be noticed.
            EXPECT_EQ(l.points, record ? static_cast<u32>(kOverlayPoints + 10 * p) : 0u);
            EXPECT_EQ(l.old, 0u);
            EXPECT_EQ(l.name, record ? kOverlayNames[p] : "-");
            EXPECT_EQ(f.nameWidths[p], record ? stripWidths[p] : 0);
        }

        // The quads: as many as the count says, the overlay's layout of the printed fields, in order.
        ASSERT_EQ(f.quads.size(), f.quadCount);
        // The layout's input is rebuilt from the printed fields alone. If the tool drew from a
        // state other than the one it printed, the quads below would differ.
        VarikaOverlayInputs in;
        in.serviceState = f.service;
        in.constInformation = f.notice;
        in.constInformationOption = f.noticeOption;
        for (s32 p = 0; p < 2; ++p) {
            in.playerInformation[p] = f.players[p].info;
            in.playerAskInformation[p] = f.players[p].ask;
            in.playerCursor[p] = f.players[p].cursor;
            in.playerTime[p] = f.players[p].time;
            in.playerWinCount[p] = f.players[p].wins;
            in.playerLoseCount[p] = f.players[p].losses;
            in.playerPoint[p] = f.players[p].points;
            in.playerPointOld[p] = f.players[p].old;
            in.nameWidths[p] = f.nameWidths[p];
        }
        in.centerInformation = f.center;
        in.centerInformationOption = f.centerOption;
        in.countDownMs = f.countDown;
        in.playOver = static_cast<u8>(f.playOver);
        const std::vector<VarikaQuad> laid = layoutVarikaOverlay(in, screenWidth, screenHeight);
        // Both counts must agree before the loop, which walks the two lists side by side.
        ASSERT_EQ(laid.size(), f.quads.size());
        std::vector<s32> cells;
        u32 countQuads = 0, nameQuads = 0;
        for (u32 i = 0; i < laid.size(); ++i) {
            SCOPED_TRACE("quad " + std::to_string(i));
            // at() throws when an index is missing, so the printed indices must run from 0 without
            // a gap.
            const VarikaQuad& a = f.quads.at(i);
            const VarikaQuad& b = laid[i];
            EXPECT_EQ(a.texture, b.texture);
            EXPECT_EQ(a.cell, b.cell);
            // Both rectangles go into one comparison, so a failure prints all eight numbers side
            // by side.
            EXPECT_EQ(
                std::vector<s32>({a.srcX, a.srcY, a.srcWidth, a.srcHeight, a.x, a.y, a.width, a.height}),
                std::vector<s32>({b.srcX, b.srcY, b.srcWidth, b.srcHeight, b.x, b.y, b.width, b.height}));
            EXPECT_EQ(a.colour, b.colour);
            EXPECT_EQ(a.priority, b.priority);
            if (a.texture == kVarikaTextureCells) {
                cells.push_back(a.cell);
                // Cells 4-71 at 2/3 of their texture size on a 640 screen, all at their own on a wide one.
                const VarikaCell& cell = kVarikaCells[a.cell];
                EXPECT_EQ(a.srcWidth, cell.width);
                // The division drops the fraction: a cell 100 texels wide is drawn 66 pixels wide.
                // Cells 0 to 3 keep their size, as they are drawn for one screen each.
                EXPECT_EQ(a.width, a.cell < 4 || wide ? cell.width : cell.width * 2 / 3);
                // Only the chosen answer is orange.
                const bool chosen = (a.cell == 39 || a.cell == 40) && a.colour == kVarikaOrange;
                // Any cell other than 39 or 40 that came in orange fails here, because chosen is
                // false for it and white is expected.
                EXPECT_EQ(a.colour, chosen ? kVarikaOrange : kVarikaWhite);
            }
            // Adds 1 for a match. Only the texture meant for this screen is counted, so digits
            // taken from the other one would leave the total short.
            countQuads += a.texture == (wide ? kVarikaTextureCountWide : kVarikaTextureCount640);
            nameQuads += a.texture == kVarikaTextureName0 || a.texture == kVarikaTextureName1;
            if (a.texture == kVarikaTextureName0 || a.texture == kVarikaTextureName1) {
                // The strip is wider than the name, so the source must stop at the name's own
                // width.
                EXPECT_EQ(a.srcWidth, f.nameWidths[a.texture - kVarikaTextureName0]);
            }
        }
        std::sort(cells.begin(), cells.end());
        // The second, independent check: the layout code was compared with itself above, while
        // these cells were written out by hand.
        EXPECT_EQ(cells, overlayExpectedCells(f, wide));
        // The count-down: the band and one digit under 10 seconds, two above.
        const s32 seconds = f.countDown < 0 ? -1 : (f.countDown + 999) / 1000;
        // Seconds are rounded up: 9001 ms counts as 10 and needs the band and two digits, 9000 ms
        // is 9 and needs the band and one. At 0 the digit is still drawn, and at -1 nothing is.
        EXPECT_EQ(countQuads, seconds < 0 ? 0u : seconds >= 10 ? 3u : 2u);
        // Names on the card record (both players) and the results (both have names).
        EXPECT_EQ(nameQuads, phase == 2 || phase == 5 ? 2u : 0u);
    }

    // The last picture: frame 22's quads (frame 23 draws the same), the card results.
    const u32 last = kOverlayTestFrames - 2;
    // Makes sure that the saved picture shows the phase the formula below is written for, should
    // the cycle's constants change.
    ASSERT_EQ((last / kOverlayPhaseFrames) % kOverlayPhases, 5u);
    const OverlayFrameLines& f = frames.at(last);
    u32 width = 0, height = 0;
    std::vector<u32> pixels;
    ASSERT_TRUE(port::gpu::readPng(png, width, height, pixels, error)) << error;
    // The size has to be right before the loop, which uses it to index the pixels and takes the
    // board's position from it.
    ASSERT_EQ(width, static_cast<u32>(screenWidth));
    ASSERT_EQ(height, static_cast<u32>(screenHeight));
    std::vector<VarikaQuad> order;
    for (const auto& [i, q] : f.quads)
        order.push_back(q);
    // Higher priorities are drawn first and so lie underneath. The sort is stable because quads of
    // equal priority keep the order they were printed in.
    std::stable_sort(order.begin(), order.end(),
                     [](const VarikaQuad& a, const VarikaQuad& b) { return a.priority > b.priority; });
    u32 checked = 0, wrong = 0, inked = 0;
    for (u32 y = 0; y < height; ++y)
        for (u32 x = 0; x < width; ++x) {
            // Each channel as the target stores it: the board's grey (black outside its 448 lines).
            // The device blends the stored codes; the drawer hands it the colour in linear light,
            // which the target encodes again (white stays 255).
            const bool board = wide ? x >= 160 && x < 1120 && y >= 48 && y < 720 : y >= 16 && y < 464;
            // Kept as fractions through all the layers and rounded once at the end, so that the
            // error of rounding does not add up.
            f64 channel[3];
            // The pixel holds five bits for each channel, taken with shifts of 10, 5 and 0. On the
            // 640 screen the board's 448 lines leave 16 above and below; on the wide one it is 1.5
            // times as large, 960 x 672, with 160 at each side and 48 above and below.
            for (u32 c = 0; c < 3; ++c)
                channel[c] = board ? overlayBoardCode(kOverlayBoardPixel >> (10 - 5 * c)) : 0.0;
            bool covered = false, other = false;
            for (const VarikaQuad& q : order) {
                // The position inside the quad. The right and bottom edges are outside, so quads
                // that touch do not share pixels.
                const s32 i = static_cast<s32>(x) - q.x, j = static_cast<s32>(y) - q.y;
                if (i < 0 || j < 0 || i >= q.width || j >= q.height)
                    continue;
                covered = true;
                if (q.texture == kVarikaTextureNone) {
                    // Panels are taken as black, so they only dim what lies under them: an alpha
                    // of 0x80 leaves 127/255 of it.
                    const f64 a = static_cast<f64>(q.colour >> 24) / 255.0;
                    for (f64& v : channel)
                        v *= 1.0 - a;
                } else if (q.texture == kVarikaTextureName0 || q.texture == kVarikaTextureName1) {
                    const s32 player = q.texture - kVarikaTextureName0;
                    // Cycle 0: player p shows name p.
                    const u32* strip = strips[player].data();
                    // Takes the texel under the pixel's centre, hence the half. With 90 texels on
                    // 60 pixels, pixel 1 lands on 2.25 and reads texel 2.
                    const s32 u = q.srcX + static_cast<s32>((i + 0.5) * q.srcWidth / q.width);
                    const s32 v = q.srcY + static_cast<s32>((j + 0.5) * q.srcHeight / q.height);
                    // Rows are a full strip width apart, not the name's width. Just the alpha in
                    // the top byte is used, as the ink is white.
                    const f64 a =
                        static_cast<f64>(strip[static_cast<size_t>(v) * kVarikaStripWidth + u] >> 24) / 255.0;
                    inked += a > 0.5;
                    for (f64& c : channel)
                        c = c * (1.0 - a) + 255.0 * a;
                } else {
                    other = true; // a cell of the cell texture: not this check's
                }
            }
            // Pixels that no quad covers are left out, and so are those touched by a cell, whose
            // texture this test does not have.
            if (!covered || other)
                continue;
            ++checked;
            const u32 got = pixels[size_t{y} * width + x];
            for (u32 c = 0; c < 3; ++c) {
                const s32 want = static_cast<s32>(std::lround(channel[c]));
                const s32 have = static_cast<s32>((got >> (16 - 8 * c)) & 0xFF);
                // Two codes of leeway take up the rounding of the encodings and of the blend.
                if (std::abs(want - have) > 2) {
                    // The first five wrong pixels are described and the rest just counted, so a
                    // picture that is wrong throughout does not flood the log.
                    if (wrong < 5)
                        ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << have
                                      << " not " << want;
                    ++wrong;
                    // One bad channel settles the pixel, so wrong counts pixels and not channels.
                    break;
                }
            }
        }
    // No wrong pixels proves little if few were compared. These two minimums make sure that the
    // panels were really there and that the names left ink on them.
    EXPECT_GT(checked, 10000u) << "the results' panels and names";
    EXPECT_GT(inked, 100u) << "the names' ink";
    EXPECT_EQ(wrong, 0u);
}

// Each screen size is a complete run of the tool with its own folder and picture, so neither
// depends on the other.
TEST(OverlaySceneTest, TheOverlayShowsEveryPhaseOfThePlatformSystemsStateOnBothScreens) {
    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "1280 x 768" : "640 x 480");
        checkOverlayRun(wide);
    }
}

} // namespace
