#pragma once

#include "port/sys/types.h"

namespace board {

// Special-move commands. A stub takes A6 = the player and A4 = the command's 8-byte step state;
// it answers D0 = flagResult = -1 when the command completes this frame, else 0 (the held-buttons
// commands also give D1 = the hold class). A3 = the pattern; A3, A4 and A6 come back unchanged.
void checkCommand00();
void checkCommand01();
void checkCommand02();
void checkCommand03();
void checkCommand04();
void checkCommand05();
void checkCommand06();
void checkCommand07();
void checkCommand08();
void checkCommand09();
void checkCommand10();
void checkCommand11();
void checkCommand12();
void checkCommand13();
void checkCommand14();
void checkCommand15();
void checkCommand16();
void checkCommand17();
void checkCommand18();
void checkCommand19();
void checkCommand20();
void checkCommand21();
void checkCommand22();
void checkCommand23();
void checkCommand24();
void checkCommand25();
void checkCommand26();
void checkCommand27();
void checkCommand28();
void checkCommand29();
void checkCommand30();
void checkCommand31();
void checkCommand32();
void checkCommand33();
void checkCommand34();
void checkCommand35();
void checkCommand36();
void checkCommand37();
void checkCommand38();
void checkCommand39();
void checkCommand40();
void checkCommand41();
void checkCommand42();
void checkCommand43();
void checkCommand44();
void checkCommand45();
void checkCommand46();
void checkCommand47();
void checkCommand48();
void checkCommand49();
void checkCommand50();
void checkCommand51();
void checkCommand52();
void checkCommand53();
void checkCommand54();
void checkCommand55();
void checkCommand56();
void checkCommand57();
void checkCommand58();
void checkCommand59();
void checkCommand60();
void checkCommand61();

using CommandStub = void (*)();
inline constexpr u32 kCommandStubCount = 62;
// The 62 stubs by number, for the tooling and the character code's tables.
extern const CommandStub kCommandStubs[kCommandStubCount];

// The step routines' shared endings (D0 and flagResult as the stubs answer).
void commandComplete();
void commandPending();
void commandReset();

// Writes the stubs' patterns into the players' section (the data builder calls it).
void writeCommandPatterns();

} // namespace board
