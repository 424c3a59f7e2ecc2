#pragma once

#include "game/program/players/testing/fight_tools.h"

#include <string>
#include <vector>

// Scripts of the computer opponent as text, for the tests: one instruction a line, assembled into
// words in the test data area.
//
//     IF distance>= 200        a first-set block: IF cond [op], ELIF, ELSE, ENDBRANCH, ENDIF
//       SPECIAL 0x0000
//     ENDIF
//     IF2 gauge>= 48           a second-set block: IF2 cond [op], ELSE2, ENDIF2
//     ENDIF2
//     WAIT 10                  an action, by its mnemonic and operands
//     WORD 0x1800              a raw word
//     RESTART
//
// A `#` starts a comment. Numbers are decimal or 0x hex, negative ones as 16-bit words.
namespace fight {

struct CpuScript {
    std::string error; // "line N: ..." when the text was refused; empty when assembled
    std::vector<u16> words;
    BoardAddress address = 0; // the header word, in the test data area
    bool ok() const { return error.empty(); }
    // The address of word `index` of the script (the header is word 0).
    BoardAddress wordAddress(u32 index) const { return address + 2 * index; }
};

class CpuScriptAssembler {
public:
    // The words of `text` after the header word `topState`; nothing is written.
    static CpuScript encode(const std::string& text, u16 topState = 0);
    // The same, written into the test data area.
    static CpuScript assemble(const std::string& text, u16 topState = 0);
    // Condition codes by name, and their operand words.
    static bool conditionCode(const std::string& name, u16& code, u32& operands);
    // Every condition (code 2n is entry n) and every instruction mnemonic, with its operand words.
    struct Name {
        std::string name;
        u32 operands;
    };
    static std::vector<Name> conditions();
    static std::vector<Name> mnemonics();
    // Conditions below this code are of both sets; the others of the second set only.
    static constexpr u16 kFirstSetCodeEnd = 62;
};

// The four script rows of one character column: main scripts by situation, the situation and
// defence choice rows, reaction scripts by kind. Each row of choices is 96 script numbers (all 0
// unless given) and the scripts they name.
class CpuScriptSet {
public:
    struct Choices {
        std::vector<std::string> scripts;
        std::vector<u8> row; // up to 96 script numbers; the rest 0
        u16 topState = 0;    // every script's header
    };
    CpuScriptSet& main(const std::string& text, u16 topState = 0); // every situation
    CpuScriptSet& mainFor(u32 situation, const std::string& text, u16 topState = 0);
    CpuScriptSet& situation(const std::string& text, u16 topState = 0);
    CpuScriptSet& situationChoices(const Choices& choices);
    CpuScriptSet& defence(const std::string& text, u16 topState = 0);
    // Rows by the opponent's byte +0xC7: row (index % rows).
    CpuScriptSet& defenceRows(const std::vector<Choices>& rows);
    CpuScriptSet& reaction(const std::string& text, u16 topState = 0); // every kind
    CpuScriptSet& reactionFor(u32 kind, const std::string& text, u16 topState = 0);

    // Writes the scripts and points the character's rows at them; the first error, or "".
    std::string install(const FixtureCharacter& character);
    // The assembled main script of situation 0, after install.
    const CpuScript& mainScript(u32 situation = 0) const { return mMainScripts[situation & 3]; }

private:
    struct Text {
        std::string text;
        u16 topState = 0;
    };
    Text mMain[4];
    Text mReaction[4];
    Choices mSituation;
    std::vector<Choices> mDefence{Choices{}};
    CpuScript mMainScripts[4];
};

} // namespace fight
