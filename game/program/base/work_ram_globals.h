#pragma once

#include "game/program/base/board_memory.h"

namespace board {

// The game program's global variables in work RAM, as offsets from A5: negative ones reach work
// RAM 0x0000-0x7FFF, positive ones 0x8000-0xFFFF. Each offset has this one name wherever it is
// used, with its width (words and longs in host order); tools/check_board_names.py keeps it so.
struct WorkRamGlobals {
    // Task system.
    static constexpr s32 kTaskTable = -0x7E7C;       // 16 task slots of 32 bytes
    static constexpr s32 kRunningTaskSlot = -0x7C78; // long, board address of the running slot
    static constexpr s32 kDispatcherStop = -0x7C74;  // byte, the dispatcher's stop flag
    static constexpr s32 kFastRun = 0xAA;            // byte, the timer task's fast mode
    // Mode and state words. Even state words index routine tables by value / 2; each task reads
    // the words below in its own way (named here by their first user, the others in the comment).
    static constexpr s32 kTopMode =
        0x00; // byte, the top-level game mode (the main game task reads it as a word); the attract mode
    static constexpr s32 kSubMode = 0x04; // word, in-game sub-mode; the attract sub-state and the
                                          // presentation state (0 start, 2 run, 4 leave)
    static constexpr s32 kWord02 =
        0x02; // word, cleared at each attract cycle end; no routine gives it a meaning
    static constexpr s32 kTitleHold = 0x06; // word, the title hold counter; the presentation's frame
    static constexpr s32 kMatchState =
        0x08; // word, match or ending state; the demonstration and ranking steps
    static constexpr s32 kStateCountdown =
        0x0A; // word, countdown of the state at 0x08; its low byte is the presentation's music cue
    static constexpr s32 kDisplaySet = 0x0B;     // byte, the presentation's display set: 0 set A, 2 set B
    static constexpr s32 kRoundState = 0x0C;     // word, round, scene or screen state within the match state
    static constexpr s32 kRoundCountdown = 0x0E; // word, countdown of the round state
    static constexpr s32 kLowerState1 =
        0x10; // word, a lower state: the round sub-state, the pre-match screen part
    static constexpr s32 kScreenArrivalBits =
        0x12; // byte, raised by the pre-match screens' objects (a word countdown in the round)
    static constexpr s32 kRoundFlowTimer = 0x12; // overlay: word, the in-game flow's timer; as the round-flow
                                                 // countdown frames 59..0 low, seconds high
    static constexpr s32 kScreenPhase =
        0x13; // byte, the pre-match screens' phase; the character select's speed choice taken
    static constexpr s32 kLowerState2 = 0x14; // word, step of a pre-match screen; its bytes: the sides done,
                                              // the presentation's four flags, the ranking layer's wait
    static constexpr s32 kRankingScrollState =
        0x15; // byte, ranking: 0xFF a row slides in or first place is coming, 1 arrived
    static constexpr s32 kLowerCountdown2 =
        0x16; // word, countdown of a step; in the character select a byte raised by the panels
    static constexpr s32 kSelectEnded = 0x17; // byte, 1 when the character select ends; ranking: 0xFF as the
                                              // first-place row's last approach begins
    static constexpr s32 kStateWordsEnd = 0x18; // end of the mode and state words
    // Video.
    static constexpr s32 kVideoBases = -0x40D0; // longs to -0x40A5: the pending layer 1-3, row-scroll and
                                                // palette bases, then the latched ones
    static constexpr s32 kPendingRowScrollBase =
        -0x40C4;                                 // long, the pending row-scroll base the vertical blank takes
    static constexpr s32 kPaletteBase = -0x40C0; // long, the pending palette base
    static constexpr s32 kLatchedVideoBases = -0x40BC;  // longs, the latched bases
    static constexpr s32 kLatchedPaletteBase = -0x40AC; // long, the latched palette base
    static constexpr s32 kObjectListBaseValue =
        -0x40A8;                                      // long, the object-list base the vertical blank writes
    static constexpr s32 kVideoBasesEnd = -0x40A4;    // end of the video bases
    static constexpr s32 kPendingLayer3Map = -0x40C8; // long, of the video bases: layer 3's pending map
    static constexpr s32 kSavedPaletteBase =
        -0x4090; // long, the pending palette base saved by the scenes' palette actions
    static constexpr s32 kVideoValues = 0x22; // words to 0x3F: three layers' x, y and the row-scroll
                                              // position, then the values copied into the registers
    static constexpr s32 kLayer1Y = 0x24;     // word, layer 1's y (its x is the first of the video values)
    static constexpr s32 kLayer2X = 0x26;     // word, layer 2's x
    static constexpr s32 kLayer2Y = 0x28;     // word, layer 2's y
    static constexpr s32 kLayer3X = 0x2A;     // word, layer 3's x
    static constexpr s32 kLayer3Y = 0x2C;     // word, layer 3's y
    static constexpr s32 kLineWord = 0x2E;    // word, the row-scroll line word
    static constexpr s32 kVideoControlLow = 0x30; // word, the low video-control word
    static constexpr s32 kByte96 =
        0x96; // byte, the high byte the vertical blank puts over the low video-control word
    static constexpr s32 kLayerControlValue = 0x32; // word, the layer-enable value for 0x62146
    static constexpr s32 kRasterValue = 0x34;       // word, the raster value for 0x62150
    static constexpr s32 kObjectListWords = 0x38;   // 4 words, the object-list control values
    static constexpr s32 kPriorityWord = 0x3A;      // word, the object priority word, copied into 0x62186
    static constexpr s32 kVideoValuesEnd = 0x40;    // end of the video values
    static constexpr s32 kScrollValues = 0x4A;      // 7 words, the scroll values computed each frame
    static constexpr s32 kBootWord6A = 0x6A; // word the boot routine sets; no routine gives it a meaning yet
    static constexpr s32 kDisplayBank =
        0x94; // byte, copied into the display-bank register each vertical blank
    static constexpr s32 kBankSwapPending = 0x95; // byte, 0xFF while a bank swap waits for the vertical blank
    static constexpr s32 kResetVideoBases =
        0xA9; // byte, request to reset the video bases at the next vertical blank
    static constexpr s32 kFightPaletteBase = 0xE0; // long, the palette base kept for the fight
    static constexpr s32 kShakeOffset =
        0x14E; // word, the stage's vertical offset, added to the y of objects drawn with it
    static constexpr s32 kShakeCounter = 0x123;      // byte, screen-shake frames left
    static constexpr s32 kFirstLayerScrollX = 0x212; // word, layer 1's scroll x
    static constexpr s32 kFirstLayerScrollY = 0x216; // word, layer 1's scroll y
    static constexpr s32 kLayerReference =
        0x288; // long 16.16, the row-scroll reference; its whole part at 0x28A
    static constexpr s32 kMiddleLayerX = 0x292;    // word, layer 2's x
    static constexpr s32 kMiddleLayerY = 0x296;    // word, layer 2's y
    static constexpr s32 kLayerPositionX = 0x2A0;  // long, a layer's x position
    static constexpr s32 kLayerPositionY = 0x2A4;  // long, a layer's y position
    static constexpr s32 kRowScrollBlock = 0x380;  // 128 bytes, the row-scroll control block; its first long
                                                   // addresses the buffer built this frame
    static constexpr s32 kRowScrollStart = 0x3A0;  // word, the row-scroll start offset in that buffer
    static constexpr s32 kRowScrollLower = 0x398;  // long, 16.16: the row scroll's lower bound, which the
                                                   // parallax scene objects take off layer 2's displacement
    static constexpr s32 kSceneTileSignal = 0x35B; // byte: a change rewrites scene type 26's tile frame
    static constexpr s32 kScenePaletteGroup = 0x362; // word: scene type 26's palette group (value >> 2)
    // Input.
    static constexpr s32 kSide1Input = 0x58;    // word, side 0's current input
    static constexpr s32 kSide1Previous = 0x5A; // word, side 0's previous input
    static constexpr s32 kSide2Input = 0x5C;    // word, side 1's current input
    static constexpr s32 kSide2Previous = 0x5E; // word, side 1's previous input
    static constexpr s32 kSystemHistory =
        0x60; // long, the inverted system input 0x62195, newest in the top byte
    static constexpr s32 kSystemPrevious = 0x62; // byte, the previous start-button byte of that history
    static constexpr s32 kSystemNewest =
        0x63; // byte, the newest start-button byte (bit 0 side 0, bit 1 side 1; set = pressed)
    static constexpr s32 kSystem2History = 0x64;    // long, the inverted input 0x62194
    static constexpr s32 kInputWordCopy = 0x68;     // word, copy of the input word 0x62196
    static constexpr s32 kFrameFlag = 0x85;         // byte, set by the vertical blank
    static constexpr s32 kByte86 = 0x86;            // byte, cleared at boot; no routine gives it a meaning
    static constexpr s32 kByte88 = 0x88;            // byte, 8 at boot; no routine gives it a meaning
    static constexpr s32 kRawInput = 0x1C4;         // byte, the raw input byte
    static constexpr s32 kRawInputPrevious = 0x1C5; // byte, the previous raw input byte
    // Coins, credits and messages.
    static constexpr s32 kLong1C0 =
        0x1C0; // long, cleared by the vertical blank; no routine gives it a meaning
    static constexpr s32 kCoinSoundsSide1 = -0x6158; // byte, side 0's coin sounds still to play
    static constexpr s32 kCoinSoundsSide2 = -0x6157; // byte, side 1's coin sounds still to play
    static constexpr s32 kPlayCounter = -0x6156;     // byte, +1 each paid start
    static constexpr s32 kByteNeg6154 = -0x6154;     // byte, +1 at a continue; no routine gives it a meaning
    static constexpr s32 kByteNeg6153 =
        -0x6153; // byte, +1 at a start with side 1's start button; no routine gives it a meaning
    static constexpr s32 kCreditLimitFlags = 0x6B; // byte, credit-limit flags: bit 4 side 0, bit 5 side 1
    static constexpr s32 kCoinRecordLeft = 0x70;   // 8 bytes, side 0's (or the common) coin record: +1 coins,
                                                   // +2 coins per credit, +3 credits per coins, +6 credits
    static constexpr s32 kSide1Coins = 0x71;       // byte, coins modulo coins per credit
    static constexpr s32 kSide1CoinsPerCredit = 0x72;  // byte
    static constexpr s32 kSide1CreditsPerCoins = 0x73; // byte
    static constexpr s32 kSide1Credits = 0x76;         // byte
    static constexpr s32 kCoinRecordRight = 0x78;      // 8 bytes, side 1's coin record (separate chutes)
    static constexpr s32 kSide2Coins = 0x79;           // byte
    static constexpr s32 kSide2CoinsPerCredit = 0x7A;  // byte
    static constexpr s32 kSide2CreditsPerCoins = 0x7B; // byte
    static constexpr s32 kSide2Credits = 0x7E;         // byte
    static constexpr s32 kNarrowText = 0x92;           // word, not 0 selects the 8-bit narrow font
    static constexpr s32 kFreePlay = 0x9C;             // byte, free play
    static constexpr s32 kExtraCredit =
        0x9D; // byte, extra credit a start (two coins to start, one to continue)
    static constexpr s32 kSeparateCredits = 0x9E; // byte, not 0: side 1 pays from its own coin record
    static constexpr s32 kSide1Judged = 0x9F; // byte, not 0: side 1's credit-limit flag is computed at all
    static constexpr s32 kMessageFlag =
        0x160; // byte, the message window's hand-shake: 0xFF once it shows its whole text
    static constexpr s32 kStartAccepted =
        0x183; // byte, 0xFF once a start is accepted; the coin messages then keep their content
    // Settings and random state.
    static constexpr s32 kSettingSwitchBytes = -0x3E8E; // 8 bytes, the setting switches
    static constexpr s32 kByteNeg3E86 =
        -0x3E86; // byte, set and cleared by the flow; no routine gives it a meaning
    static constexpr s32 kByteNeg3E5D =
        -0x3E5D; // byte, cleared with the layer positions; no routine gives it a meaning
    static constexpr s32 kByteNeg3E5C =
        -0x3E5C; // byte, 0xFF at the match set-up; no routine gives it a meaning
    static constexpr s32 kAlternateLabels =
        0x89; // byte, the setting that picks the sound variant and the alternate labels
    static constexpr s32 kSettingRecord = 0x90;    // word, the setting-record number (even, 0-12)
    static constexpr s32 kCoinSetting = 0x97;      // byte, the coin setting
    static constexpr s32 kCoinShootType = 0x98;    // byte, the coin chute type
    static constexpr s32 kAttractSound = 0x99;     // byte, not 0: sounds in the attract sequence
    static constexpr s32 kStereo = 0x9A;           // byte, not 0: stereo
    static constexpr s32 kCoinChutes = 0x9B;       // byte, the operator's coin-chute setting
    static constexpr s32 kDamageSetting = 0xA1;    // byte, the damage setting
    static constexpr s32 kTimerSetting = 0xA2;     // byte, the round-timer setting
    static constexpr s32 kGameSpeedSetting = 0xA3; // byte, the game-speed setting
    static constexpr s32 kEventMode = 0xA5;        // byte, the event mode
    static constexpr s32 kNoMusic = 0xA6;          // byte, not 0: no music
    static constexpr s32 kRandomState = 0xAE;      // bytes 0xAE, 0xAF, the random generator's state
    static constexpr s32 kSystemOption = 0xBB;     // byte, patches two colours of palette 25
    static constexpr s32 kAltSounds = 0xBC;        // byte, selects the alternate sounds
    static constexpr s32 kDifficulty = 0xBE;       // byte, the game's difficulty
    static constexpr s32 kCabinetType = 0xE4;      // byte, the cabinet type
    // Game flow, entry and match.
    static constexpr s32 kByteE5 = 0xE5; // byte, cleared at boot; no routine gives it a meaning
    static constexpr s32 kByteBF = 0xBF; // byte, cleared by boot mode 0; no routine gives it a meaning
    static constexpr s32 kByteD1 = 0xD1; // byte, cleared at boot; no routine gives it a meaning
    static constexpr s32 kByteF1 = 0xF1; // byte, 4 at boot; no routine gives it a meaning
    static constexpr s32 kDifficultySetting = 0xA0; // byte, the difficulty setting
    static constexpr s32 kOptionEnable1 =
        0xDE; // byte, an option enable; with kOptionEnable2 it gives the rounds to win
    static constexpr s32 kOptionEnable2 = 0xDF;    // byte, the second option enable
    static constexpr s32 kLastDemoPicks = -0x73DC; // 4 bytes, the last demonstration's characters and levels
    static constexpr s32 kStartCharacters =
        -0x71C8; // 2 bytes, records 0 and 1's character slots at the game start
    static constexpr s32 kWordNeg71C6 =
        -0x71C6; // word, cleared by the match set-up; no routine gives it a meaning
    static constexpr s32 kByteNeg71C3 = -0x71C3;   // byte, 60 at the continue; no routine gives it a meaning
    static constexpr s32 kTallyStraight = -0x71C2; // word, the bonus tally's straight bonus (BCD)
    static constexpr s32 kTallyStraightHigh =
        -0x71C1; // byte, in kTallyStraight: its high byte, shown as ten thousands
    static constexpr s32 kTallyVitality = -0x71C0;   // word, the bonus tally's vitality bonus (BCD)
    static constexpr s32 kTallyMultiplier = -0x71BE; // word, the bonus tally's time multiplier (BCD)
    static constexpr s32 kTallyCombo = -0x71BB;      // byte, the bonus tally's best combo
    static constexpr s32 kTallyTimePart = -0x71BA;   // byte, the bonus tally's time part
    static constexpr s32 kTallyRandomPart = -0x71B9; // byte, its random part
    static constexpr s32 kTallyFinishPart = -0x71B8; // byte, its finish part
    static constexpr s32 kTallyThirdPart =
        -0x71B7;                                // byte, the result numbers' third pair; no routine writes it
    static constexpr s32 kTallyTotal = -0x71B6; // word, its total
    static constexpr s32 kRoute = -0x71B4; // 27 bytes, the opponent route: the character slot of each match
    static constexpr s32 kTenthOpponent = -0x71AB; // byte, the tenth entry of the route
    static constexpr s32 kRouteLevels = -0x7194;   // 27 bytes, the opponent levels of the route
    static constexpr s32 kTrailOffsets = -0x7174;  // words, newest-entry offsets of the players' trail rings
    static constexpr s32 kTrailRings = -0x716C;    // the players' trail rings, 1 KB each
    static constexpr s32 kMatchCounter = -0x6150;  // word, 0-255
    static constexpr s32 kRiseTimer = -0x614E;     // word, frames
    static constexpr s32 kSkipCount = -0x614C;     // word, skip count of the next target step
    static constexpr s32 kPickBuffer = -0x614A;    // 32 bytes, the behaviour-group picks
    static constexpr s32 kAcceptingRecord = -0x6128; // long, the record that takes the entry
    static constexpr s32 kContinueRecord =
        -0x615C; // word, the record whose continue digit and strip are shown (16-bit address)
    static constexpr s32 kLoopFrameCounter =
        0x80; // byte, +1 each pass of the loop; with the frame counter the word at 0x80
    static constexpr s32 kFrameCounter = 0x81; // byte, +1 each vertical blank
    static constexpr s32 kPassFlag =
        0x84; // byte, 0xFF at the start of each pass; the vertical blank clears it
    static constexpr s32 kChallengerInterrupt =
        0x8A; // byte, 1 when a challenger joins during a match, 0xFF while it is handled
    static constexpr s32 kHold = 0x8B;             // byte, hold during a challenger interrupt
    static constexpr s32 kScreenBusy = 0x8C;       // byte, the screens wait while it is set
    static constexpr s32 kSidesAtStart = 0x8D;     // byte, the sides joined at the start (bit a side)
    static constexpr s32 kCountdownSides = 0x8E;   // byte, sides whose continue countdown still runs
    static constexpr s32 kEntryLock = 0x8F;        // byte, 1 while no player may join
    static constexpr s32 kEntryAllowed = 0xA4;     // byte, 0: only one side may start from the attract
    static constexpr s32 kSidesInPlay = 0xA8;      // byte, the sides started: bit 0 side 0, bit 1 side 1
    static constexpr s32 kJoinDuringSelect = 0xAB; // byte, a join during the character select
    static constexpr s32 kHumanSides =
        0xAC; // byte, the sides played by humans: bit 0, bit 1; 3 a versus match
    static constexpr s32 kContinueState =
        0xB8; // byte, 0 none, 1 the humans have lost, 0xFF a continue was accepted
    static constexpr s32 kEntryLock2 = 0xBD;       // byte, the second entry lock (0xFF locked, 0 open)
    static constexpr s32 kPortraits = 0xDC;        // 2 bytes, the presentation's portraits
    static constexpr s32 kFirstAttract = 0xE9;     // byte, set at boot, cleared by the in-game start
    static constexpr s32 kStartOptionLevel = 0xF0; // byte, the start-option level
    static constexpr s32 kStageNumber =
        0x100; // word, the stage: twice its index, an even offset into the stage tables
    static constexpr s32 kRouteSkip = 0x111; // byte, the route-skip flag
    static constexpr s32 kRouteIndex =
        0x114; // word, the route index of the current match (-1 before the first)
    static constexpr s32 kSpeedIndex = 0x116;        // byte, the game speed in use
    static constexpr s32 kContinueEnabled = 0x11F;   // byte, continue enabled for this game
    static constexpr s32 kCpuLevel = 0x12E;          // word, the computer level: the match counter >> 3
    static constexpr s32 kHumanSideIndex = 0x130;    // byte, the human's side index (0xFF at the game start)
    static constexpr s32 kSharedEffectCount = 0x13E; // byte, live effects of type 28 subtype 6; no name given
    static constexpr s32 kMatchKind = 0x13F;         // byte, the match kind
    static constexpr s32 kByte140 = 0x140;           // byte, cleared by the match set-ups; no name given
    static constexpr s32 kVersus = 0x141;            // byte, a versus match; no score is added while set
    static constexpr s32 kEndingVariant = 0x149;     // byte, the ending variant: 0, 2, 4, 6
    static constexpr s32 kEndingRequested = 0x14A;   // byte, 0xFF: an ending is requested
    static constexpr s32 kFinalRoute = 0x14C;        // word, the route index of the final match
    static constexpr s32 kSeriesMode = 0x15D;        // byte, 0xFF: the single-round series mode
    static constexpr s32 kScreenSkip = 0x15F;   // byte, 0xFF after a start press skips the pre-match screens
    static constexpr s32 kSpecialMatch = 0x163; // byte, 0 none, 1 special, 0xFF special with its story
    static constexpr s32 kTeamMode = 0x168;     // byte, 1: the team mode
    static constexpr s32 kNextStage = 0x174;    // word, the next stage
    static constexpr s32 kTheme = 0x176;        // word, the winner's theme 0-4
    static constexpr s32 kStoryStart = 0x178;   // byte, 0xFF: the match starts with a story step
    // Round and fight.
    static constexpr s32 kGameStarted = 0xA7; // byte, 1 when a game starts
    static constexpr s32 kByteAD = 0xAD;      // byte, 1 at an entry; no routine gives it a meaning
    static constexpr s32 kLongB0 = 0xB0; // long, cleared by the match set-up; no routine gives it a meaning
    static constexpr s32 kByteCD = 0xCD; // byte, 0x1F on each attract pass; no routine gives it a meaning
    static constexpr s32 kByteBA = 0xBA; // byte, cleared as matches start; no name given
    static constexpr s32 kByteE8 = 0xE8; // byte, cleared with kFirstAttract; no name given
    static constexpr s32 kStoryLine =
        0x112; // word, the story line: 0xFFFF before the first, 0 after the last
    static constexpr s32 kStoryLineByte =
        0x113; // byte, the story line word's high byte: the character select's line
    static constexpr s32 kRandomRouteRow = 0x121; // byte, the random route row: (random & 15) x 10
    static constexpr s32 kRandomLevelRow = 0x122; // byte, the random level row: (random & 15) x 10
    static constexpr s32 kByte131 =
        0x131; // byte, decides which side the first opponent takes; no routine gives it a meaning
    static constexpr s32 kWinnerCharacter = 0x132; // byte, the winner's character slot
    static constexpr s32 kLoserCharacter = 0x133;  // byte, the loser's character slot
    static constexpr s32 kStoryLineOffset =
        0x145; // byte, offset of the next line in the story's line list; 0xFF after the end
    static constexpr s32 kStoryNumber = 0x146; // byte, the story number
    static constexpr s32 kByte147 =
        0x147; // byte, cleared at the game start and in team mode; no routine gives it a meaning
    static constexpr s32 kSeriesLevelRow = 0x15E; // byte, the series mode's level row: (random & 3) x 28
    static constexpr s32 kPreviousStage = 0x172;  // word, the previous stage (stage x 2)
    static constexpr s32 kWord1FC = 0x1FC;        // word, +1 at each start; no routine gives it a meaning
    static constexpr s32 kLong1F8 = 0x1F8;        // long, cleared at boot; no routine gives it a meaning
    static constexpr s32 kByte1FE = 0x1FE;        // byte, cleared at boot; no routine gives it a meaning
    static constexpr s32 kBattleFrameCounter =
        0xB4; // byte, +1 each fight pass; bit 0 alternates palettes and blinks
    static constexpr s32 kObjectLoopCounter = 0xB5; // byte, counts the object loop's walks
    static constexpr s32 kRoundNumber = 0x102;      // word, the round, 0 for the first
    static constexpr s32 kPoseHoldFC = 0xFC; // byte, no name given: while set, the win poses hold their step
    static constexpr s32 kEntryBlocked = 0x104; // byte, entry blocked
    static constexpr s32 kMatchDecided = 0x105; // byte, 0xFF: the match is decided
    static constexpr s32 kFlowLeaves = 0x106;   // byte, the flow leaves the match
    static constexpr s32 kRoundOver =
        0x107; // byte, 0 while fighting, 1 from the decision, 0xFF once the wait has run; picks the voices
    static constexpr s32 kRoundsToWin = 0x108;     // byte, the rounds to win
    static constexpr s32 kRoundTimer = 0x109;      // byte, the round timer in seconds
    static constexpr s32 kTimerTick = 0x10A;       // byte, passes left to the next timer second
    static constexpr s32 kPlayersDoneMask = 0x10B; // byte, the records' finished poses (bit n for record n)
    static constexpr s32 kRoundResult =
        0x10C; // byte, the round result: a bit a side that won (1 side B down, 2 side A down, 3 both)
    static constexpr s32 kTimeOver = 0x10D;      // byte, 0xFF: time over
    static constexpr s32 kFightInactive = 0x10E; // byte, 0xFF before the fight and during an interrupt
    static constexpr s32 kFightStepOff = 0x10F;  // byte, not 0: the pass's fight step does not run
    static constexpr s32 kScoringOff = 0x110;    // byte, no score is added while set
    static constexpr s32 kExtraRequest =
        0x118; // byte, the speed control's extra-pass request; no display list is built while set
    static constexpr s32 kEntriesReserved =
        0x11A; // word, display-list entries reserved by the last build (896 minus the budget left)
    static constexpr s32 kComboGaugeObject = 0x150;  // word, the combo gauge's large object (16-bit address)
    static constexpr s32 kVitalityBarObject = 0x152; // word, the vitality bar's large object (16-bit address)
    static constexpr s32 kLengthGaugesObject =
        0x16E;                                      // word, the length gauges' large object (16-bit address)
    static constexpr s32 kSlowMotionSteps = 0x11C;  // byte, slow-motion steps left
    static constexpr s32 kSlowMotionDelay = 0x11D;  // byte, passes left in the current step
    static constexpr s32 kSlowMotionPeriod = 0x11E; // byte, passes a step
    static constexpr s32 kPerfectMatch = 0x120;     // byte, 0xFF: the match was won without a lost round
    static constexpr s32 kLayerOverride = 0x124;    // byte, suppresses the display queues while set
    static constexpr s32 kActionFreeze = 0x125; // byte, a player holds the game still: no motion, still shown
    static constexpr s32 kDarkened = 0x127;     // byte, 0xFF: the darkening for the current freeze is done
    static constexpr s32 kPaletteSet = 0x128;   // word, the palette set (below 64)
    static constexpr s32 kEffectStopFlag = 0x12A; // byte, the fight action has stopped: guarded effects end
    static constexpr s32 kKnockOutKind =
        0x12B; // byte, the closing effect's kind; the backdrop kind; the sound spread index
    static constexpr s32 kRoundFlowPhase =
        0x12C; // byte, the step that the flow and the round-flow objects have reached
    static constexpr s32 kSpeedControl = 0x12D;  // byte, the speed control is on
    static constexpr s32 kFrameHoldFlag = 0x134; // byte, 0xFF during an extra pass
    static constexpr s32 kFirstHitDone = 0x135;  // byte, the first hit of the round is done
    static constexpr s32 kPerfectCount = 0x137;  // byte, perfect matches in a row
    static constexpr s32 kFightState = 0x138;    // word, which records fight: 0, 2, 4, 6
    static constexpr s32 kWinner = 0x13A;        // word, the winner's record (16-bit address)
    static constexpr s32 kLoser = 0x13C;         // word, the loser's record (16-bit address)
    static constexpr s32 kFinalRound = 0x143; // byte, the final round of the match; selects the sound cycle
    static constexpr s32 kWinnerSide = 0x144; // byte, the side of the last knock-out
    static constexpr s32 kKnockOutIntensity = 0x148; // byte, the closing effect's variant
    static constexpr s32 kPairRecordA = 0x156;       // word, the first front record (16-bit address)
    static constexpr s32 kPairRecordB = 0x158;       // word, the second front record (16-bit address)
    static constexpr s32 kRoundDrawn = 0x15A;        // byte, the round was a draw
    static constexpr s32 kPlayersHaltedB =
        0x15C; // byte, 1 on the passes in which the players do not move; the sparks hold
    static constexpr s32 kPerfectRound = 0x161;          // byte, the winner kept full vitality
    static constexpr s32 kKnockOutEffectSpawned = 0x162; // byte, the closing effect is spawned
    static constexpr s32 kPartner = 0x17A;               // word, the winner's partner record
    static constexpr s32 kGaugeModePairOrder = 0xB9;     // byte, the gauge mode's pair order
    // Hits and damage.
    static constexpr s32 kCurrentHitter = -0x7470;    // word, the record whose hit is resolved
    static constexpr s32 kCurrentTarget = -0x746E;    // word, its target
    static constexpr s32 kCurrentAttacker = -0x746C;  // word, the attacker
    static constexpr s32 kCurrentDefender = -0x746A;  // word, the defender
    static constexpr s32 kBoxIndexScratch = -0x7468;  // word, the box index being tested
    static constexpr s32 kDamageAmount = -0x7464;     // word, the damage of the hit
    static constexpr s32 kCounterHitNow = -0x7456;    // word, the hit is a counter hit
    static constexpr s32 kHitAbsorbed = -0x7454;      // word, the hit is absorbed
    static constexpr s32 kCounterKnockdown = -0x7452; // word, the counter hit knocks down
    static constexpr s32 kSavedA6 = 0x1A8;            // long, A6 saved by the hit resolution
    static constexpr s32 kBlockedHit = 0x1AF;         // byte, the hit was blocked
    // Players.
    static constexpr s32 kPlayerOrderIndex = -0x6124;    // word, the index into the player order
    static constexpr s32 kPlayerOrder = -0x6120;         // 4 bytes, the player order
    static constexpr s32 kByteNeg611C = -0x611C;         // byte, cleared by the match set-up; no name given
    static constexpr s32 kInputHistorySide0 = -0x6118;   // 512 bytes, side 0's input history
    static constexpr s32 kInputHistoryOther = -0x5F18;   // 512 bytes, the other side's input history
    static constexpr s32 kReachTableSide0 = -0x5D18;     // side 0's reach table
    static constexpr s32 kReachTableSide1 = -0x5CB8;     // side 1's reach table
    static constexpr s32 kPlayerRecordBase = 0x400;      // record 0; the four player records are 0x400 apart
    static constexpr s32 kProjectileSlotsSide0 = 0x1400; // side 0's projectile slots
    static constexpr s32 kProjectileSlotsSide1 = 0x2000; // side 1's projectile slots
    // Objects and display lists.
    static constexpr s32 kAttractFlag = 0x83;       // byte, not 0 while the attract sequence runs
    static constexpr s32 kEffectSlotsBase = 0x3000; // the effect slots
    static constexpr s32 kLargeObjects = 0x5000;    // 7 records of 0x200 bytes
    static constexpr s32 kBackdropController =
        0x5E00; // the backdrop controller record: +0x00 busy, +0x04 phase, +0x0F finished
    static constexpr s32 kBackdropFinished = 0x5E0F; // byte, the backdrop controller has finished
    static constexpr s32 kObjectPoolHeads =
        0x6E84; // words and bytes to 0x6EBB, the object pools' heads and free counts
    static constexpr s32 kDisplayListHeads = 0x6E92; // words, the display queues' heads
    static constexpr s32 kEffectPoolCount = 0x6EB9;  // byte, free effect slots
    static constexpr s32 kObjectPoolHeadsEnd =
        0x6EBC; // end of the pool heads; the byte there counts the free large objects
    static constexpr s32 kObjectCountSide0 = 0x6EBD; // byte, the display queue counts; side 0's object count
    static constexpr s32 kObjectCountSide1 = 0x6EBE; // byte, side 1's object count
    static constexpr s32 kObjectListSide0 = 0x6FCE;  // side 0's object list, entries downward
    static constexpr s32 kPlayerReferenceTable =
        0x6FFE; // 4 words, 16-bit references to the player records; side 1's object list
    static constexpr s32 kPlayerReference1 = 0x7000; // word, the second player reference
    static constexpr s32 kPlayerReference2 = 0x7002; // word, the third player reference
    static constexpr s32 kStaticSpriteWrite =
        0x71B8; // word, the static sprite buffer's write reference (16-bit)
    static constexpr s32 kStaticSpriteCount = 0x71BC;    // word, its entry count
    static constexpr s32 kStaticSpriteReserved = 0x71C0; // word, its reservation
    static constexpr s32 kStaticSprites = 0x79C4;        // 8-byte object-list entries, 64 longs
    // Palettes and fades.
    static constexpr s32 kFlashRunning = 0x170; // byte, the flash requests that started the running flash (0
                                                // none); large objects drawn while suppressed
    static constexpr s32 kFlashCountdown = 0x171; // byte, the flash countdown (signed)
    static constexpr s32 kFadeGroupsReached =
        0x180; // byte, the groups that reached their target in this step (bit g-1 for group g)
    static constexpr s32 kFadeRunning = 0x181;    // byte, the fade task runs
    static constexpr s32 kFadeRequested = 0x182;  // byte, a fade is requested or busy
    static constexpr s32 kFadeTargetSets = 0x184; // 4 longs, the target palettes of groups 1-4
    // Sound requests.
    static constexpr s32 kSavedRegisters = -0x45CC;  // 6 longs: D0, D1, D2, D3, A3, A4
    static constexpr s32 kMusicRequest = -0x45B4;    // word, twice the music request number
    static constexpr s32 kLastRandomIndex = -0x45B0; // word, the last random sound index
    static constexpr s32 kRing = 0x5E80;             // 256 x 16 bytes, the sound request ring
    static constexpr s32 kWriteIndex = 0x6E80;       // word, the ring's write index
    static constexpr s32 kReadIndex = 0x6E82;        // word, the ring's read index
    // Services: scores and coordinate frames.
    static constexpr s32 kBcdAccumulator = -0x45AC;       // long, the high long of the BCD accumulator
    static constexpr s32 kBcdAccumulatorLow = -0x45A8;    // long, its low long
    static constexpr s32 kResultNumbersBuffer = -0x4604;  // 56 bytes, the round-end result numbers' picture
    static constexpr s32 kParkedPoints = -0x45A4;         // long, the points of a parked score
    static constexpr s32 kParkedA1 = -0x45A0;             // long, A1 of a parked score
    static constexpr s32 kTransformScratch = -0x442C;     // 4 longs, D3, D6, D7, A0 of the sprite transform
    static constexpr s32 kStripListScratch = -0x441C;     // long, the strip list
    static constexpr s32 kStripPositionScratch = -0x4418; // long, the strip position
    static constexpr s32 kFrameBlock0 = -0x4100;          // coordinate frame 0
    static constexpr s32 kRivalEntranceGate = -0x4000;    // byte, the rival entrance needs 0; no name given
    static constexpr s32 kFrameBlock4 = 0x200;            // 128 bytes, coordinate frame 4
    static constexpr s32 kFrameBlock8 = 0x280;            // 128 bytes, coordinate frame 8
    static constexpr s32 kFrameBlock12 = 0x300;           // 128 bytes, coordinate frame 12
    // The stage's scroll layers (the frame blocks 4, 8 and 12 are layers 1, 2 and 3).
    static constexpr s32 kCameraHoldAll = -0x507C;     // byte, a record holds the camera
    static constexpr s32 kLayer1ScreenList = -0x5078;  // 128 bytes, layer 1's block-screen numbers
    static constexpr s32 kLayer2ScreenList = -0x4FF0;  // 128 bytes, layer 2's squares, 16 a frame
    static constexpr s32 kLayer3ScreenList = -0x4F70;  // 128 bytes, layer 3's squares
    static constexpr s32 kGreyMasks = -0x4EF0;         // 4 longs, the palettes greyOutPalettes greys
    static constexpr s32 kWinCountBlock = -0x4E58;     // 54 bytes, the win count's display block
    static constexpr s32 kPendingLayer2Base = -0x40CC; // long, the layer-2 map base the vertical blank takes
    // The title break-up's parts: 8-byte records of position (16.16), speed and acceleration (8.8).
    static constexpr s32 kLogoSpriteCoordinates = -0x4CD0; // 248 (x, y) word pairs of the logo's sprites
    static constexpr s32 kLogoColumns = -0x48F0;           // 11 records
    static constexpr s32 kLogoRows = -0x4898;              // 6 records
    // Presentation scenes.
    static constexpr s32 kHalfCounter =
        -0x73DF; // byte, the attract half counter; its bit 1 is the presentation's flavour
    static constexpr s32 kScene1 = -0x73D8;          // word, slot 1's scene number
    static constexpr s32 kParameter1 = -0x73D6;      // word, slot 1's scene parameter
    static constexpr s32 kScene2 = -0x73D4;          // word, slot 2's scene number
    static constexpr s32 kParameter2 = -0x73D2;      // word, slot 2's scene parameter
    static constexpr s32 kSlot1State = -0x73D0;      // byte, slot 1's state
    static constexpr s32 kSlot1Sub = -0x73CF;        // byte, slot 1's sub-state
    static constexpr s32 kSlot1Counters = -0x73CC;   // bytes, slot 1's counters
    static constexpr s32 kSlot1Frames = -0x73C9;     // byte, slot 1's frames
    static constexpr s32 kSlot2State = -0x73C8;      // byte, slot 2's state
    static constexpr s32 kSlot2Sub = -0x73C7;        // byte, slot 2's sub-state
    static constexpr s32 kSlot2Counters = -0x73C4;   // bytes, slot 2's counters
    static constexpr s32 kScriptPosition = -0x73AE;  // word, the script position
    static constexpr s32 kFadeMasksA = -0x73AC;      // 4 longs, set A's fade masks
    static constexpr s32 kFadeMasksB = -0x739C;      // 4 longs, set B's fade masks
    static constexpr s32 kFadeL = -0x738B;           // byte, the level of the fade being computed
    static constexpr s32 kFadeLevelA = -0x738A;      // word, set A's fade level (8.8)
    static constexpr s32 kFadeLevelB = -0x7388;      // word, set B's fade level (8.8)
    static constexpr s32 kFadeDirection = -0x7386;   // word, the step of the fade being computed
    static constexpr s32 kFadeStepA = -0x7384;       // word, set A's fade step (8.8)
    static constexpr s32 kFadeStepB = -0x7382;       // word, set B's fade step (8.8)
    static constexpr s32 kCycleCountdownA = -0x7380; // byte, set A's cycle countdown
    static constexpr s32 kCycleEntryA = -0x737F;     // byte, set A's cycle entry
    static constexpr s32 kCycleCountdownB = -0x737E; // byte, set B's cycle countdown
    static constexpr s32 kCycleEntryB = -0x737D;     // byte, set B's cycle entry
    static constexpr s32 kPortraitSet = -0x72EC;     // byte, the portrait set
    static constexpr s32 kPortraitPicture = -0x72EB; // byte, the portrait picture
    // Ranking.
    static constexpr s32 kRankingPage = -0x73E0;       // byte, the ranking page: the kind x 2
    static constexpr s32 kRankingShownTable = -0x5C44; // long, the ranking screen's table
    static constexpr s32 kRankingCountInUse = -0x5C40; // word, entries in use + 1
    static constexpr s32 kRankingRecords = -0x5C3C;    // six tables of 29 ranking entries of 16 bytes
    // Ending scenes.
    static constexpr s32 kPaletteSetFront = -0x8000;    // long, the front scene palette set
    static constexpr s32 kPaletteSetBack = -0x7FFC;     // long, the back scene palette set
    static constexpr s32 kPaletteScriptTable = -0x7FF8; // long, the scene's palette-script table
    static constexpr s32 kTileScreenTable = -0x7FF4;    // long, the scene's tile-screen table
    static constexpr s32 kLastPaletteScripts = -0x7FF0; // 4 words, the palette scripts last used a group
    static constexpr s32 kLayerUpdate =
        -0x7FE8; // byte pairs, each layer's update state and request (4 bytes a layer)
    static constexpr s32 kSavedBrightness = -0x7FD8; // byte, the brightness saved during a palette action
    static constexpr s32 kTrigger1Done = -0x7FD7;    // byte
    static constexpr s32 kTrigger1Pass = -0x7FD6;    // word
    static constexpr s32 kTrigger2Done = -0x7FD4;    // byte
    static constexpr s32 kTrigger3Done = -0x7FD3;    // byte
    static constexpr s32 kTrigger2Pass = -0x7FD2;    // word
    static constexpr s32 kTrigger3Pass = -0x7FD0;    // word
    static constexpr s32 kStagePending = -0x7FCE;    // byte, 0xFF: a stage set-up is pending
    static constexpr s32 kWordNeg7FDA =
        -0x7FDA; // word, cleared with the triggers; no routine gives it a meaning
    static constexpr s32 kScriptPointer = -0x7FCC;        // long, the host address of the next command
    static constexpr s32 kScriptDelay = -0x7FC8;          // word, the delay countdown
    static constexpr s32 kScriptCommand = -0x7FC6;        // word, the current command word
    static constexpr s32 kScriptParameters = -0x7FC4;     // 15 words, the command's parameters
    static constexpr s32 kPaletteActionRequest = -0x7FA6; // byte
    static constexpr s32 kAlternateRequest = -0x7FA5;     // byte
    static constexpr s32 kPaletteCopyRequest = -0x7FA4;   // byte
    static constexpr s32 kEndRequest = -0x7FA3;           // byte, the scene ends
    static constexpr s32 kStageRequest = -0x7FA2;         // byte
    static constexpr s32 kSceneBrightness = -0x7FA1;     // byte, not 0: the fixed palettes at full brightness
    static constexpr s32 kObjectRequest = -0x7FA0;       // byte
    static constexpr s32 kTileRequest = -0x7F9F;         // byte
    static constexpr s32 kResetRequest = -0x7F9E;        // byte
    static constexpr s32 kPositionRequest = -0x7F9D;     // byte
    static constexpr s32 kScrollRequest = -0x7F9C;       // byte
    static constexpr s32 kHideRequest = -0x7F9B;         // byte, hide the two front player records
    static constexpr s32 kPaletteAction = -0x7F9A;       // byte
    static constexpr s32 kAlternatePositions = -0x7F98;  // 3 words, the alternate set-up's layer positions
    static constexpr s32 kAlternateVideoWords = -0x7F92; // 2 words, the alternate set-up's video words
    static constexpr s32 kScenePaletteScripts = -0x7F8E; // 4 words, a palette script a group
    static constexpr s32 kSceneStage = -0x7F86;          // word, the scene's stage
    static constexpr s32 kSceneObjectParameter = -0x7F84; // word
    static constexpr s32 kSceneTileLists = -0x7F82;       // 3 words
    static constexpr s32 kSceneLayerPositions = -0x7F7C;  // 3 words
    static constexpr s32 kCopyScript = -0x7F76;           // word
    static constexpr s32 kCopyGroupOffset = -0x7F74;      // word
    static constexpr s32 kCopyCount = -0x7F72;            // word
    static constexpr s32 kCopySelector = -0x7F70;         // word
    static constexpr s32 kSceneScrollWord = -0x7F6E;      // word
    static constexpr s32 kSceneScrollStep = -0x7F6C;      // word, the scroll step a pass
    static constexpr s32 kActionPaletteScripts = -0x7F6A; // 4 words, the palette action's scripts
    static constexpr s32 kSceneCaptions = -0x7F02;        // 4 x 32 bytes, the caption entries
    static constexpr s32 kCaptionRing = -0x7E82;          // word, the caption ring index: 0, 0x20, 0x40, 0x60
    static constexpr s32 kSceneObjectChain = -0x7E7E; // word, the head of the chain of the scene's objects
    static constexpr s32 kScenePoseRecord = -0x4868;  // 7 bytes: the pose a host actor publishes a frame
    static constexpr s32 kActorTrail1Index = -0x485E; // word: the second actor trail's ring offset
    static constexpr s32 kActorTrail0Index = -0x4860; // word: the first actor trail's ring offset
    static constexpr s32 kActorTrail0 = -0x485C;      // 32 entries of 8 bytes
    static constexpr s32 kActorTrail1 = -0x475C;      // 32 entries of 8 bytes
    static constexpr s32 kSceneNumber = 0x1C8;        // byte, the scene number 0-33
    static constexpr s32 kScenePhase = 0x1CA;         // word, the scene phase the scene's objects key on
    static constexpr s32 kObjectListNumber = 0x1CC;   // byte, the object list of the next scene object
    static constexpr s32 kScenePass = 0x1CE;          // word, the scene pass counter
};

// Sizes of blocks above.
inline constexpr s32 kTaskTableSlotSize = 32;
inline constexpr s32 kTaskTableSlots = 16;
inline constexpr s32 kSettingSwitchByteCount = 8;

constexpr bool isWorkRamGlobal(s32 a5Offset) {
    return a5Offset >= -static_cast<s32>(kA5Offset) && a5Offset < static_cast<s32>(kWorkRamSize - kA5Offset);
}
static_assert(isWorkRamGlobal(WorkRamGlobals::kPaletteSetFront) &&
              isWorkRamGlobal(WorkRamGlobals::kStaticSprites));
static_assert(WorkRamGlobals::kTaskTable + kTaskTableSlots * kTaskTableSlotSize <=
              WorkRamGlobals::kRunningTaskSlot);
static_assert(WorkRamGlobals::kSettingSwitchBytes + kSettingSwitchByteCount < 0);

} // namespace board
