#pragma once

#include "game/program/base/board_memory.h"
#include "game/program/base/routine.h"
#include "port/sys/types.h"

namespace board {

// The effect family: 32 EffectObjects at A5+0x3000, run once a frame through EffectTypeTable.
void runEffectObjects();        // every active slot once, in address order
void advanceAndReleaseEffect(); // A6 = the object: routine + 2, then released

// Types 4 to 7 (A6 = the object).
void runHitSpark();       // type 4
void runImpactEffect();   // type 5
void runKnockOutEffect(); // type 6
void runStrengthEffect(); // type 7
void runEffectType64();   // the guard warning: a copy of its owner's frame in another palette
void runEffectType60();   // one animation played once where its owner's move is
void runEffectType63();   // an overlay whose animation follows its owner's frame event byte
void runEffectType65();   // a follower showing the first frame of its owner's frame code
// The character props and overlays (A6 = the object).
void runEffectType57(); // slots 22, 30 and 31's props and a projectile's delayed copies
void runEffectType58(); // slots 6 and 12's pose props: floating, thrown, dropped, looping
void runEffectType59(); // slot 14's props: hops toward the opponent that burst, sprites on the held
void runEffectType61(); // slot 16's overlays keyed to its frame event byte
void runEffectType62(); // slot 29's objects that cross the screen
void runEffectType70(); // slot 15's companion, watching its player and the opponent
// The test whether a projectile's player is held still by another record (A4 = the player: D0 =
// flagResult = 1 while held); the players' data names it at start-up; without one none is held.
void setProjectileFreezeTest(Routine test);

// The shape shared by effect types 57 and up (A6 = the object).
void loadEffectOwner();           // A4 = the owner (the word +0x36 widened)
void playEffectOnceThenRelease(); // animation ended: routine + 2, unshown; otherwise step and show
void showEffectUnchanged();       // shown as it stands: neither stepped nor changed

// Spawners. A6 = the spawning object unless the line says otherwise; nothing when no slot is free.
void spawnHitSpark();          // A6 attacker, A1 defender, A3 the attack record
void spawnHitSparkForAttack(); // A6 attacker, D0.b attack index
void spawnEffect4At();         // D0.w, D1.w offsets
void spawnEffect5();           // D0 subtype, D1 displayPriority, D2 animation; D0 = flagResult = 1 made
void spawnEffect5AtObject();
void spawnEffect5Jittered();
void spawnEffect5WithOffset(); // D3.w, D4.w offsets
void spawnEffect5ForCharacter();
void spawnEffect5Pair();
void spawnEffect5Preset13();
void spawnEffect5Preset22();
void spawnEffect5Preset21();
void spawnEffect5Preset48();
void spawnEffect5Preset15B();
void spawnEffect5Preset10();
void spawnEffect5Preset4F();
void spawnEffect5Preset15();
void spawnEffect5Preset17();
void spawnEffect5Preset16();
void spawnKnockOutEffect();     // D0 = flagResult = 1 made, 0 refused
void spawnKnockOutEffectByA4(); // the twin: the facing of the object whose word address is in A4
void spawnEffect7ByStrength();  // D0.w, D1.w anchor offsets
void spawnEffect7ByStrengthAlt();
void spawnEffect7();       // D0.w, D1.w
void spawnEffect7Triple(); // D0.w, D1.w, D2.b colour row

// Spawners of the damage reactions (A6 = the player; nothing when no slot is free, a group stops at
// the first slot it cannot take).
void spawnEffect9();              // the dizziness ring: three type-9 objects
void spawnEffect8Pair();          // two type-8 flourishes of kind 2, 0x20 either side of A6
void spawnEffect8PairKind0();     // the same, kind 0
void spawnEffect9IfThree();       // three free: a ring of set 0 that circles for ever, all numbered 0
void spawnEffect10Pair();         // A1 = the player: type 10, subtypes 0, 4, variant 6
void spawnEffect10Triple();       // type 10, subtypes 0, 4, 8, variant 4
void spawnEffect10PairVariant0(); // type 10, subtypes 0, 4, variant 0
void spawnEffect10PairVariant2(); // variant 2
void spawnEffect15(); // D0 subtype, D1 displayPriority, D2 animation: D0 = flagResult = 1 made, A4
void spawnEffect15Preset21();
void spawnEffect15Preset22();
void spawnEffect64(); // the guard warning

// Spawners of the props and overlays (A6 = the owner; A4 = the new object; nothing when no slot
// is free).
void spawnEffect57Sub0();
void spawnEffect57Sub1();
// D0.b = the subtype: a type-57 prop of its own (the pair's charge, heal, rush and entrance props);
// flagResult = 1 and A4 = the object when one was free.
void spawnEffect57BySubtype();
void spawnEffect65();
void spawnEffect66ByIndex(); // D0 = 0 to 4: subtype 2 * D0; any other index makes nothing
void spawnEffect59();        // a burst at a random BombDebrisOffsets pair from A6, side sound 0x264
void spawnEffect59Centre();  // a burst 16 above A6, side sound 0x264

// Thrown items, debris and floor signs: effect type 39 (A6 = the object, A4 = its owner).
void runEffectType39();
// Effect type 39's look of its owner (A6 = the effect, A4 = the owner): facing, the attribute
// long, the palette word, coordinateFrame and the word +0x26; shown during an override.
void copyOwnerLook();
// A6 = a crossing object (type 39 variant 0): its companion (variant 2, the higher slot) and its
// flash (variant 4); stops at the first slot it cannot take.
void spawnCrossingPair();
// A6 = a crossing object, A4 = its thrower: four debris pieces (variant 6), 3 down to 0; stops at
// the first slot it cannot take.
void spawnDebrisBurst();

// Sparkle clusters: effect type 40, four particles in one object, shown one a frame in turn.
void runEffectType40();
// A6 = the source: a cluster of subtype 0 / 2 / 4 at it, on frames whose battleFrameCounter has
// none of the low bits 3 / 7 / 3; nothing when no slot is free.
void spawnEffect40();
void spawnEffect40Sub2();
void spawnEffect40Sub4();

// Character slot 9's effects: effect type 41 (A6 = the object).
void runEffectType41();
// A6 = the source; nothing more when no slot is free.
void spawnEffect41Pair();  // the swaying glows, subtypes 0 and 2, 0x32 either side and 0x54 up
void spawnEffect41Sub4();  // the orbit, 0x31 behind and 0x52 up
void spawnEffect41Sub14(); // a spark that follows the source (subtype 0xE)
void spawnEffect41Sub16(); // the flung flash (0x10)
void spawnEffect41Sub18(); // a falling piece (0x12)
void spawnEffect41Sub20(); // a still picture (0x14)
void spawnEffect41Sub22(); // a piece that leaps down beside the opponent (0x16)

// A6 = a projectile sent back (or another object of character slot 9): effect type 41 subtype 10
// at it, in its owner's palette; nothing when no slot is free.
void spawnEffect41Sub10();
// A6 = a held charge ball: effect type 41 subtype 8 at it, moved by the next of the emitter
// offsets that its owner's byte +0x1E1 steps through; nothing when no slot is free.
void spawnEffect41Sub8();

// Trail copies: effect objects that replay a player's trail ring with a delay.
void runEffectType3();  // lives while its owner stays in the kept state
void runEffectType11(); // subtypes 0, 1: while the owner dashes; 2: until the watched byte is negative
// Fewer than 3 free slots: D2 = flagResult = 0, nothing taken. Else A2 < A3 < A4 taken, D2 =
// flagResult = 1. flagCarry 0; D0 and D1 kept.
void takeThreeEffectObjects();
void getTrailBySideEntry(); // D0.w = trail number: A1 = its index word, D1.w = the newest offset
void getTrailOfEffect();    // A6 = a copy: A1 = its trail's ring, D0.w = 4 * the trail number
void stepTrailCopy();       // A6 = a copy, A1 = its ring: the next entry's frame, facing, x and y
// Three copies each (A6 = the spawning player); nothing when three slots are not free.
void setupTrailCopiesB();            // A0 = the copied record: the delayed copies of spawnTrailCopiesB
void spawnTrailCopiesA();            // A6's own, delays 2, 4, 6
void spawnTrailCopiesB();            // A6's own, delays 8, 16, 24, shown during an override
void spawnOpponentTrailCopies();     // the opponent's, while it stays in state 0x602
void spawnLinkedRecordTrailCopies(); // the record linked by A6's word +0x276
void spawnTrailEffect11();           // type 11 while A6 dashes; nothing while a gauge move runs
void spawnTrailEffect11UntilFlag();  // type 11 until the byte at D4 is negative

// Effects bound to a player, ending with its state (A6 = the object).
void runEffectType0(); // a dropped item that bounces once and lies until its owner picks it up
void runEffectType1(); // its light twin
void runEffectType2(); // an item that sinks from above its owner and stays until the owner stands
// What picking the heavy item up does to its owner's boxes and sounds (A6 = the owner): the
// players' data names it at start-up; without one the owner keeps its own.
void setItemCarryRoutine(Routine carry);
Routine itemCarryRoutine();
void runEffectType8();  // a pair of flourishes beside the owner
void runEffectType9();  // the dizziness ring
void runEffectType10(); // flickers on the owner's body hotspots
void runEffectType15(); // a smoke puff that rises and swings about its base
// One-shot effects: a puff beside character slot 6, an animation over a large object, and the
// trace of a projectile (held in its owner's hit stop).
void runEffectType29();
void runEffectType31();
void runEffectType37();
void spawnEffect29(); // A6 = the player: D0 = flagResult = 1 and A4 made; flagResult 0 none free

// Type 66: another character shown beside its owner (subtypes 0 to 8 by the index it was spawned
// with). Its animation sets and sprite attribute word come from the character tables, which the
// players' data names once at start-up.
void runEffectType66();
struct GuestCharacterTables {
    BoardAddress animationRow = 0;     // the CharacterTables row of animation blocks
    BoardAddress spriteAttributes = 0; // 32 words by character slot
    BoardAddress portraitRow = 0;      // the CharacterTables row of portrait data
    BoardAddress paletteRow = 0;       // the CharacterTables row of palette blocks
    BoardAddress frameAttachments = 0; // the CharacterTables row of (animation, dx) pair lists
    BoardAddress boxSetRow = 0;        // the CharacterTables row of box-set lists
};
void setGuestCharacterTables(GuestCharacterTables tables);
GuestCharacterTables guestCharacterTables();
// Slot `slot`'s word of the guest sprite-attribute table; 0 without one.
u16 guestSpriteAttribute(u32 slot);

// The shared routine of some routine tables: routine byte := 4.
void setRoutine4();

// Shared steps of the effect types (A6 = the object).
void animateInPlace(); // stepAnimation, then testObjectScreenRange
void moveByVelocity(); // posX += velX, posY += velY; no acceleration

// Trail copies bound to a state and overlays bound to a move (A6 = the object).
void runEffectType17(); // a copy of its owner's trail while the owner keeps state 0x100002
void runEffectType20(); // a copy of its owner's trail while its gauge mode runs
void runEffectType23(); // a two-digit counter over the record at +0x38 while its count lasts
void runEffectType24(); // slot 11's item: its own picture, held and thrown, broken in two, dropped
void runEffectType25(); // slot 4's items: 0, 1 travel a little way; 2 is held, dropped, bounces once
void runEffectType33(); // slot 15's picture: comes into view on its owner's cue, drifts, blinks out
void runEffectType30(); // slot 10's move overlays: subtypes 0, 2 until the owner's step; 4 flickers
void runEffectType32(); // slot 28's overlay, matching its owner's frame while it poses or moves
// The companions and summoned objects of the characters' moves (A6 = the object).
void runEffectType21(); // slots 7 and 27: fragment pairs, dropping pieces and the pieces they break into
// A6 = a type-21 piece: it becomes a broken piece (subtype 11) from its next frame, with the piece
// number of its subtype; subtype 5 also leaves a subtype-12 flash.
void breakPiece();
void runEffectType22(); // slot 26's companion in seven variants, gone when its owner changes slot
void runEffectType27(); // slot 27's runner: across the view and back out; ends with effectStopFlag
void runEffectType28(); // the flashes and pieces of slots 5, 11, 12 and 27; end with effectStopFlag
// A6 = the player, D1.b = subtype: type 27 owned by it, with its facing and side.
void spawnEffect27();
void runEffectType34(); // slot 29's summoned object (0), its pieces (2, 4) and its sparks (6)
// A6 = the player: type 34 subtype 0 owned by it; flagResult = A6's low word, 0 when none is free.
void spawnEffect34();
// A6 = the summoned object: its pieces, subtypes 2 and 4, linked at +0x50 and +0x52; stops at the
// first slot it cannot take.
void spawnSummonPieces();
void spawnSummonSpark();     // A6 = the summoned object, D0.w = direction: a subtype-6 spark
void spawnSummonSparkRing(); // eight sparks, directions 0x70 down to 0x00
void runEffectType36();      // slot 21's thrown pieces, shots, flashes and overlays of its move 0x10

// A6 = the player: three type-17 copies of its trail 8, 16 and 24 frames late; nothing when three
// slots are not free.
void spawnTrailEffect17();

// The move auras, followers and stage-layer props the characters' moves make (A6 = the object).
void runEffectType42(); // subtype 0: a follower while its player holds action 0x0E; 1: a one-shot
void runEffectType43(); // subtypes 0, 1: auras at the feet while the freeze request lasts; 2: a flash
void runEffectType44(); // a flash that follows its player and flickers on its side's beat
void runEffectType45(); // props on a stage layer while any record is in state word 0x0E02
void runEffectType47(); // a large object on a fixed path through the middle stage layer
// A6 = the player; D0.w = x offset (negated when it faces increasing x), D1.w = y offset: the
// flash there and, unless the player is airborne, the two auras at its feet; then its level sound.
void spawnEffect43();
void spawnEffect44();       // A6 = the player, D2 = subtype (7, or another)
void offsetByCharacterX();  // A6 = an aura, A4 = its player: x += the slot's aura offset
void noRecordInState0E02(); // D0 = flagResult = 1 when no record's state word is 0x0E02, else 0

// The last rows of the type table (A6 = the object).
// The scene cast: created by the scene's spawner from its list entries, keyed to the scene phase.
void runEffectType72(); // a palette animator, never shown
void runEffectType73(); // sprites and movers, layer shakes and pans, palette fades, an emitter
void runEffectType74(); // a still picture with four palettes of its own, slid to a target
void runEffectType75(); // an actor: a character's animation set acting out a short program
void runEffectType76(); // a companion showing the image of its host actor's published pose
void runEffectType77(); // a spark near an actor: one animation, or until its spawner's end phase
void runEffectType78(); // a picture panel that slides to its target from its slide phase
void runEffectType79(); // a scene element: stills, pans, palette work, movers, followers, emitters
void runEffectType80(); // a prop moved along a fixed path, or an emitter of props
// The prop emitters' child makers (A6 = the emitter, its +0x3A the place).
void spawnEffect80Sub7();
void spawnEffect80Sub11();
void spawnEffect80Sub7Fixed();
void spawnEffect80Sub21();
void spawnEffect80Sub18();
void runEffectType118(); // a fixed picture of the title screens: shown, never stepped, never ends
void runEffectType119(); // slot 13's tossed prop: up, down to a hold, a hop, landed on the floor
void runEffectType120(); // nothing makes it: released on its first frame

// The presentation's effect objects (A6 = the object).
void runEffectType38(); // the special battle's figures, pictures, portraits, sparkle and title banner
// D0 & 15 = the spawn number 0..6 of the special battle's presentation (A6 = the caller's object);
// 7..15 are a bad jump.
void dispatchEffect38Routine();
void runEffectType48(); // bands that slide in, then scroll, wrap or change picture with their distance
void runEffectType49(); // 0: a picture applied to the screen; 1: a name plate sliding through
void runEffectType50(); // the character demonstration: poses, attachments, bars, flash, afterimages, plates
void runEffectType51(); // a three-item menu whose selected item shakes
void runEffectType52(); // backdrop pieces that rise once their scene bit is set
void runEffectType53(); // a still logo frame
// D0 = picture set number, D1 = byte offset of the frame (8 a frame): that frame of the attract
// picture sets starts on A6.
void startPictureFrame();
void runEffectType55(); // the title pieces: flying, still, shining, settling, rolling, breaking apart

// The presentation between fights (A6 = the object).
void runEffectType13(); // the continue countdown's bands, digit, portrait, strip, bars; game-over banners
// D0 = the even group index: 0 the continue countdown (12 pieces, only when 12 slots are free;
// the winner's palettes, the others greyed), 2 game over (3 pieces); 4 and up are a bad jump.
void dispatchEffect13Routine();
// Every palette of the banks at palette RAM + 0x400 .. + 0x1000 whose bit is set in the grey
// masks at A5-0x4EF0 (bit n = palette n) turned grey, its brightness bits kept.
void greyOutPalettes();
// A4 = a player record: its character's 8 palettes of its level and colour into the first object
// palettes, keeping their brightness; then the screen palettes.
void loadWinnerPalettes();
// The four palettes of the theme A5+0x176 into palette row 27, keeping their brightness.
void loadScreenPalettes();
// The parts of the match-end and story screens: portrait, heading, texts, name, bars, win count.
// All of them release themselves while clearScreenEffects (A5+0x8C) is set.
void runEffectType18();
// After a match: the winner's portrait, the heading and its name (3 free slots, else nothing);
// with no continue state and 4 more free, a rising text, the win count or a text, and the bars.
// Then the winner's palettes.
void spawnMatchEndParts();
// The story screen's set (7 free slots, else nothing): heading, two texts, the bars, the shown
// player's panel and its win pose; then the screen palettes.
void spawnFlowScreenParts();
// The pose screens' parts: rank portraits on the ranking rows, the shown character's pose, pieces
// that glide in, scrolling strips, a player's win pose (stopped while clearScreenEffects is set).
void runEffectType35();
// The ranking screen's set (4 free slots, else nothing): the two pieces from the sides and the two
// strips of the shown record's version.
void spawnPoseScreenParts();

} // namespace board
