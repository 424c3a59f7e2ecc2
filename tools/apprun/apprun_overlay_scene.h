#pragma once

// The "overlay" scene of apprun: the platform overlay unit uVarika drawing over the game's picture
// (BoardDisplayChain over a still board of kOverlayBoardPixel). A platform system sVarika of the
// scene's own runs with a shell link and a card and online-service layer that the scene
// generates: the platform system makes the overlay unit itself once the area is ready, and every
// frame turns the generated state into the overlay's fields as in the game. The state runs
// through kOverlayPhases phases of kOverlayPhaseFrames frames each, round and round (phase
// (F / kOverlayPhaseFrames) % kOverlayPhases at frame F, cycle F / (kOverlayPhaseFrames *
// kOverlayPhases)):
//   0 the service starting (the centre notice);
//   1 online, notice 3 with option 7; player prompts 1 and 2;
//   2 online, notice 3 with option 42; both players' card records (prompt 4: name, wins, losses,
//     points) with the question line;
//   3 online, notice 5 with option 3; the questions of prompts 5 and 6;
//   4 not online, notice 6; the network error kOverlayErrorCode (the centre notice); prompts 14
//     and 3;
//   5 online, notice 4; the play over (the host flags' play-over byte 2): the card results.
// The cursors take (F / 2) % 2, the prompts' time left kOverlayTimeStartMs - F * kOverlayTimeStepMs
// (none once negative), the shell's count-down kOverlayCountDownStartMs - F *
// kOverlayCountDownStepMs (none once negative). Player p's name in cycle c is kOverlayNames[(p + c)
// % 3] (Shift-JIS), its wins kOverlayWins + c, losses kOverlayLosses, points kOverlayPoints + 10 p.
//
// Every kOverlayLineFrames frames (from frame 0), after the units moved, it prints what the unit
// drew that frame:
//   "overlay frame F: view W x H service S notice N/O center C/O count-down MS play-over B"
//   "overlay frame F player P: info I ask A cursor C time T wins W losses L points P old O name N"
//   "overlay frame F: quads Q names W0 W1"
// then one line a quad in the order drawn:
//   "overlay frame F quad I: KIND cell C src X,Y WxH dst X,Y WxH colour 0xAARRGGBB priority P"
// KIND one of "panel", "cells", "count-wide", "count-640", "name0", "name1"; name widths in strip
// pixels. As everywhere, the picture presented at the end of a frame is the one recorded in the
// frame before.

#include "port/sys/types.h"

#include <memory>

class sUnit;

inline constexpr u32 kOverlayPhaseFrames = 4;
inline constexpr u32 kOverlayPhases = 6;
inline constexpr u32 kOverlayLineFrames = 2;
inline constexpr s32 kOverlayTimeStartMs = 15000;
inline constexpr s32 kOverlayTimeStepMs = 250;
inline constexpr s32 kOverlayCountDownStartMs = 9500;
inline constexpr s32 kOverlayCountDownStepMs = 500;
inline constexpr u32 kOverlayErrorCode = 0x20000002u;
inline constexpr s32 kOverlayWins = 12;
inline constexpr s32 kOverlayLosses = 5;
inline constexpr s32 kOverlayPoints = 1500;
// "プレイヤー", "KENけん", "ABC".
inline constexpr const char* kOverlayNames[3] = {"\x83\x76\x83\x8C\x83\x43\x83\x84\x81\x5B",
                                                 "KEN\x82\xAF\x82\xF1", "ABC"};
// The still board under the overlay: a mid grey.
inline constexpr u16 kOverlayBoardPixel = 0x8000 | 0x4210;

class OverlayScene {
public:
    // The units go to move line `line`. Null, with a line on stderr, when a part cannot be made.
    static std::unique_ptr<OverlayScene> start(sUnit& units, u32 line);
    // After the unit manager; puts back the platform system's ports, the host block and the
    // overlay's drawer.
    ~OverlayScene();
    OverlayScene(const OverlayScene&) = delete;
    OverlayScene& operator=(const OverlayScene&) = delete;

    // After the units moved: prints the frame's lines, then moves the platform system on to the
    // next frame's state.
    void endFrame(u32 frame);

private:
    struct Parts;
    explicit OverlayScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
