/*
 * Turns text scripts for the computer player into instruction words, places them in the test data
 * area and attaches them to a fixture character. Encoder translates a line at a time and tracks
 * open blocks; CpuScriptAssembler::encode returns the words, and assemble also writes them.
 * CpuScriptSet only collects texts until install assembles them, builds the choice rows and offset
 * tables, and sets the character's four script rows. The first error stops the work and comes back
 * as text with its line number.
 */
#include "game/program/players/testing/cpu_script.h"

#include "game/program/base/converted_game_data.h"
#include "game/program/players/players_data.h"

#include <cstdlib>
#include <sstream>

namespace fight {

using namespace board;

namespace {

// The instruction words and operand counts, from the table of groups and modes: group in the
// high byte, mode in the low byte.
struct Mnemonic {
    const char* name;
    u16 word;
    u32 operands;
};
// Searched by exact name after Encoder::line has dealt with the block words, WORD and GUARD_MODE,
// which are therefore missing here and from mnemonics().
constexpr Mnemonic kMnemonics[] = {
    // Group 0: basic actions and waits.
    {"WAIT", 0x0000, 1},
    {"CROUCH", 0x0002, 0},
    {"STAND_UP", 0x0004, 0},
    {"WAIT_WHILE_JUMPING", 0x0006, 0},
    {"WAIT_FOR_DESCENT", 0x0008, 1},
    {"COUNTER", 0x000A, 0},
    {"COUNTER_WITHIN", 0x000C, 1},
    {"WAIT_FOR_PROJECTILE", 0x000E, 1},
    {"GUARD_TIME", 0x0010, 0},
    {"WAIT_WHILE_PROJECTILE", 0x0012, 0},
    {"WAIT_FOR_ATTACK", 0x0014, 0},
    {"GUARD_TIME_WAIT", 0x0016, 0},
    {"WAIT_ONE", 0x0018, 0},
    {"WAIT_UNCHECKED", 0x001A, 1},
    {"WAIT_UNTIL_NEAR", 0x001C, 2},
    {"WAIT_UNTIL_FAR", 0x001E, 2},
    {"WAIT_FOR_FREE_ATTACK", 0x0020, 0},
    {"DISTANCE_ATTACK", 0x0022, 0},
    {"END_ACTIVITY", 0x0024, 0},
    // Group 2: walks.
    {"WALK_TOWARD", 0x0200, 1},
    {"WALK_AWAY", 0x0202, 1},
    {"WALK_TO", 0x0204, 1},
    {"WALK_TOWARD_FOR", 0x0206, 1},
    {"WALK_AWAY_FOR", 0x0208, 1},
    {"WALK_TOWARD_TIMED", 0x020A, 2},
    {"WALK_AWAY_TIMED", 0x020C, 2},
    {"WALK_TO_TIMED", 0x020E, 2},
    // Group 4: command moves.
    {"COMMAND", 0x0400, 3},
    {"COMMAND_CHECKED", 0x0402, 3},
    {"COMMAND_GAUGE", 0x0404, 3},
    {"COMMAND_THROW", 0x0406, 3},
    // Groups 6, 8, 10: attacks, specials, supers.
    {"ATTACK", 0x0600, 1},
    {"ATTACK_CANCEL", 0x0602, 1},
    {"SPECIAL", 0x0800, 1},
    {"SUPER", 0x0A00, 1},
    {"SUPER_GAUGE", 0x0A02, 1},
    // Group 14: a situation script called.
    {"CALL_SITUATION", 0x0E00, 0},
    {"CALL_SITUATION_CHANCE", 0x0E02, 0},
    // Group 16: guard (any mode; GUARD_MODE takes the mode).
    {"GUARD", 0x1000, 0},
    // Group 18: reaction mask and defence block.
    {"REACTIONS_ON", 0x1200, 2},
    {"REACTIONS_OFF", 0x1202, 2},
    {"DEFENCE_OPEN", 0x1204, 0},
    {"DEFENCE_BLOCK", 0x1206, 0},
    // Group 22: throw.
    {"THROW", 0x1600, 1},
    // Group 0xFF: script control.
    {"SITUATION", 0xFF00, 0},
    {"RESTART", 0xFF02, 0},
    {"RESTART_CHANCE", 0xFF04, 0},
};

// An entry's position is its code, so inserting one in the middle renumbers the conditions after
// it and can move the border between the two sets.
struct Condition {
    const char* name;
    u32 operands;
};
// Code 2n is entry n; codes 62 and up are of the second set only.
constexpr Condition kConditions[] = {
    {"distance<=", 1},
    {"distance>=", 1},
    {"chance1/2", 0},
    {"gauge>=", 1},
    {"opponent-jumping", 0},
    {"opponent-crouching", 0},
    {"opponent-knocked-out", 0},
    {"opponent-projectile-flying", 0},
    {"projectile-within", 1},
    {"projectile-beyond", 1},
    {"threat", 0},
    {"opponent-jump-dir1", 0},
    {"opponent-jump-dir0", 0},
    {"opponent-jump-dirFF", 0},
    {"opponent-attacking", 0},
    {"level<=", 1},
    {"level>=", 1},
    {"no-own-projectile", 0},
    {"opponent-vitality<", 1},
    {"vitality-ahead", 0},
    {"opponent-rising", 0},
    {"opponent-not-rising", 0},
    {"opponent-below", 1},
    {"opponent-above", 1},
    {"opponent-projectile-weak", 0},
    {"opponent-projectile-strong", 0},
    {"vitality<", 1},
    {"chance1/4", 0},
    {"opponent-slot=", 1},
    {"slot=", 1},
    {"contact", 0},
    {"gauge-level=0", 0},
    {"gauge-level!=0", 0},
    {"gauge-level=FF", 0},
    {"gauge-level!=FF", 0},
    {"gauge-level=1", 0},
    {"gauge-level!=1", 0},
    {"hit", 0},
    {"gauge-mode", 0},
};
// Entries 0 to 30, codes 0 to 60, may follow IF and ELIF; the later ones need IF2.
constexpr u32 kFirstSetConditions = 31;

bool parseNumber(const std::string& text, u16& value) {
    if (text.empty())
        return false;
    char* end = nullptr;
    // Base 0 accepts decimal, 0x hexadecimal and octal with a leading zero, so 010 is 8. Text
    // after the digits fails on the end check, and an overflowing number is clamped by strtol and
    // then fails the range check.
    const long v = std::strtol(text.c_str(), &end, 0);
    if (*end != '\0' || v < -32768 || v > 0xFFFF)
        return false;
    // Negative numbers are stored in two's complement, so -1 becomes 0xFFFF. On failure the
    // caller's value is left untouched.
    value = static_cast<u16>(v);
    return true;
}

// A condition token, with its operand written on (`distance<=80`) or apart.
bool splitCondition(const std::string& token, u32& index, std::string& rest) {
    size_t best = 0;
    for (u32 i = 0; i < std::size(kConditions); ++i) {
        const std::string name = kConditions[i].name;
        // The longest matching name wins, so the split does not depend on table order.
        if (token.compare(0, name.size(), name) == 0 && name.size() > best) {
            best = name.size();
            index = i;
        }
    }
    // For distance<=80 this leaves 80. Stray text after a name that takes no operand also lands
    // here, and the operand count in condition() then rejects it.
    rest = token.substr(best);
    return best != 0;
}

// Collects the words of one script, starting with its top state. IF and IF2 blocks have separate
// stacks, mOpenA and mOpenB, each holding the line numbers where its open blocks began.
class Encoder {
public:
    explicit Encoder(u16 topState) { mWords.push_back(topState); }

    bool line(u32 number, const std::string& text) {
        mLine = number;
        // Cuts a # comment; with no # in the line, find returns npos and the whole line is kept.
        // Blank lines add no words but still count in the line numbers.
        std::istringstream in(text.substr(0, text.find('#')));
        std::vector<std::string> tokens;
        for (std::string t; in >> t;)
            tokens.push_back(t);
        if (tokens.empty())
            return true;
        const std::string& op = tokens[0];
        const std::vector<std::string> args(tokens.begin() + 1, tokens.end());
        if (op == "IF" || op == "ELIF" || op == "IF2")
            return condition(op, args);
        if (op == "ELSE" || op == "ENDBRANCH" || op == "ENDIF" || op == "ELSE2" || op == "ENDIF2")
            return blockWord(op, args);
        // Puts one raw number into the script, for words that have no mnemonic.
        if (op == "WORD")
            return operands(args, 1) && emit(args);
        if (op == "GUARD_MODE") {
            u16 mode = 0;
            // The mode shares a word with the group byte, so it must fit in eight bits: mode 4
            // gives 0x1004.
            if (args.size() != 1 || !parseNumber(args[0], mode) || mode > 0xFF)
                return fail("GUARD_MODE takes one mode byte");
            mWords.push_back(static_cast<u16>(0x1000 | mode));
            return true;
        }
        for (const Mnemonic& m : kMnemonics) {
            if (op != m.name)
                continue;
            if (!operands(args, m.operands))
                return false;
            // The word goes in before its operands are parsed, so a bad number leaves an
            // incomplete instruction behind; encode drops the words of a failed script.
            mWords.push_back(m.word);
            return emit(args);
        }
        return fail("unknown mnemonic " + op);
    }

    // Call after the last line. A block left open is reported at the line that opened the
    // innermost one, which is why mLine is moved back.
    bool finish() {
        if (!mOpenA.empty()) {
            mLine = mOpenA.back();
            return fail("IF without ENDIF");
        }
        if (!mOpenB.empty()) {
            mLine = mOpenB.back();
            return fail("IF2 without ENDIF2");
        }
        return true;
    }

    const std::vector<u16>& words() const { return mWords; }
    const std::string& error() const { return mError; }

private:
    // Returns false so that callers can report and leave in one statement. A later call would
    // replace the message, so encoding must stop at the first failure.
    bool fail(const std::string& what) {
        mError = "line " + std::to_string(mLine) + ": " + what;
        return false;
    }
    bool operands(const std::vector<std::string>& args, u32 count) {
        if (args.size() != count)
            return fail("expects " + std::to_string(count) + " operand(s), has " +
                        std::to_string(args.size()));
        return true;
    }
    bool emit(const std::vector<std::string>& args) {
        for (const std::string& a : args) {
            u16 v = 0;
            if (!parseNumber(a, v))
                return fail("bad number " + a);
            mWords.push_back(v);
        }
        return true;
    }
    // Emits the block word, the condition code and the operands: IF distance<=80 gives 0x1400, 0,
    // 80, and IF2 gauge-level=0 gives 0x0C00, 62. args is a copy because it is rearranged below.
    bool condition(const std::string& op, std::vector<std::string> args) {
        const bool second = op == "IF2";
        if (op == "ELIF" && mOpenA.empty())
            return fail("ELIF outside an IF");
        if (args.empty())
            return fail(op + " needs a condition");
        u32 index = 0;
        std::string rest;
        if (!splitCondition(args[0], index, rest))
            return fail("unknown condition " + args[0]);
        if (!second && index >= kFirstSetConditions)
            return fail(std::string(kConditions[index].name) + " belongs to the second set");
        args.erase(args.begin());
        // An operand written onto the name becomes the first argument, so distance<=80 and
        // distance<= 80 encode alike.
        if (!rest.empty())
            args.insert(args.begin(), rest);
        if (!operands(args, kConditions[index].operands))
            return false;
        mWords.push_back(second ? 0x0C00 : op == "IF" ? 0x1400 : 0x1402);
        mWords.push_back(static_cast<u16>(2 * index));
        // ELIF opens nothing, since it continues a block that the same ENDIF closes.
        if (op == "IF")
            mOpenA.push_back(mLine);
        if (second)
            mOpenB.push_back(mLine);
        return emit(args);
    }
    bool blockWord(const std::string& op, const std::vector<std::string>& args) {
        if (!operands(args, 0))
            return false;
        // The trailing 2 of ELSE2 and ENDIF2 selects the stack of the second set.
        const bool second = op.back() == '2';
        std::vector<u32>& open = second ? mOpenB : mOpenA;
        if (open.empty())
            return fail(op + " outside a block");
        // Only the end words close a block; ELSE and ENDBRANCH need one open and leave it open.
        if (op == "ENDIF" || op == "ENDIF2")
            open.pop_back();
        const u16 word = op == "ELSE"        ? 0x1404
                         : op == "ENDBRANCH" ? 0x1406
                         : op == "ENDIF"     ? 0x1408
                         : op == "ELSE2"     ? 0x0C02
                                             : 0x0C04;
        mWords.push_back(word);
        return true;
    }

    std::vector<u16> mWords;
    std::vector<u32> mOpenA, mOpenB;
    std::string mError;
    // Line in hand, counted from 1, for the prefix that fail() writes.
    u32 mLine = 0;
};

BoardAddress writeWords(const std::vector<u16>& words) {
    const u32 offset = TestDataArea::take(static_cast<u32>(2 * words.size()));
    for (u32 i = 0; i < words.size(); ++i)
        writeConvertedWord(offset + 2 * i, words[i]);
    return convertedDataAddress(offset);
}

// A table of `count` offset words from its start, then nothing: the targets come after.
BoardAddress writeOffsets(const std::vector<BoardAddress>& targets, u32 count) {
    const u32 offset = TestDataArea::take(2 * count);
    const BoardAddress table = convertedDataAddress(offset);
    // A shorter target list repeats: with 3 targets and 128 entries, entry 127 uses target 1. The
    // list must not be empty, because the modulo divides by its size. Offsets keep 16 bits, so -32
    // becomes 0xFFE0 and targets must lie within a word's range of the table.
    for (u32 i = 0; i < count; ++i)
        writeConvertedWord(offset + 2 * i, static_cast<u16>(targets[i % targets.size()] - table));
    return table;
}

} // namespace

CpuScript CpuScriptAssembler::encode(const std::string& text, u16 topState) {
    Encoder encoder(topState);
    std::istringstream in(text);
    u32 number = 0;
    bool ok = true;
    for (std::string line; ok && std::getline(in, line);)
        ok = encoder.line(++number, line);
    // Open blocks are checked only after clean lines, so this cannot replace an earlier message.
    // The result is ignored because the error text is read just below.
    if (ok)
        encoder.finish();
    CpuScript script;
    script.error = encoder.error();
    if (script.ok())
        script.words = encoder.words();
    return script;
}

CpuScript CpuScriptAssembler::assemble(const std::string& text, u16 topState) {
    CpuScript script = encode(text, topState);
    // Nothing is taken from the test data area unless the whole script encoded.
    if (script.ok())
        script.address = writeWords(script.words);
    return script;
}

// Matches the bare name only, so distance<=80 is not found while distance>= gives code 2 and one
// operand. When nothing matches, both outputs keep their values.
bool CpuScriptAssembler::conditionCode(const std::string& name, u16& code, u32& operands) {
    for (u32 i = 0; i < std::size(kConditions); ++i) {
        if (name == kConditions[i].name) {
            code = static_cast<u16>(2 * i);
            operands = kConditions[i].operands;
            return true;
        }
    }
    return false;
}

// Listed in table order, so the code of entry n is 2n.
std::vector<CpuScriptAssembler::Name> CpuScriptAssembler::conditions() {
    std::vector<Name> names;
    for (const Condition& c : kConditions)
        names.push_back({c.name, c.operands});
    return names;
}

std::vector<CpuScriptAssembler::Name> CpuScriptAssembler::mnemonics() {
    std::vector<Name> names;
    for (const Mnemonic& m : kMnemonics)
        names.push_back({m.name, m.operands});
    return names;
}

CpuScriptSet& CpuScriptSet::main(const std::string& text, u16 topState) {
    // Replaces all the main texts, so call it before mainFor when one situation should differ.
    for (Text& t : mMain)
        t = {text, topState};
    return *this;
}
CpuScriptSet& CpuScriptSet::mainFor(u32 situation, const std::string& text, u16 topState) {
    // The index wraps at four: situation 5 sets entry 1.
    mMain[situation & 3] = {text, topState};
    return *this;
}
CpuScriptSet& CpuScriptSet::situation(const std::string& text, u16 topState) {
    // One script with an empty choice row, so install writes none of its choice bytes.
    mSituation = {{text}, {}, topState};
    return *this;
}
CpuScriptSet& CpuScriptSet::situationChoices(const Choices& choices) {
    mSituation = choices;
    return *this;
}
CpuScriptSet& CpuScriptSet::defence(const std::string& text, u16 topState) {
    mDefence = {Choices{{text}, {}, topState}};
    return *this;
}
CpuScriptSet& CpuScriptSet::defenceRows(const std::vector<Choices>& rows) {
    // Keeps at least one row, because writeOffsets cannot repeat an empty list.
    mDefence = rows.empty() ? std::vector<Choices>{Choices{}} : rows;
    return *this;
}
CpuScriptSet& CpuScriptSet::reaction(const std::string& text, u16 topState) {
    for (Text& t : mReaction)
        t = {text, topState};
    return *this;
}
CpuScriptSet& CpuScriptSet::reactionFor(u32 kind, const std::string& text, u16 topState) {
    mReaction[kind & 3] = {text, topState};
    return *this;
}

// Assembles bottom up, since each level stores the addresses of the one below: scripts, then
// choice rows, then offset tables. The character's rows are set last, so an error leaves them
// alone, though scripts already written stay in the test data area. Success returns an empty
// string.
std::string CpuScriptSet::install(const FixtureCharacter& character) {
    // Stands in for an empty text, which would otherwise encode to the top state word with no
    // instruction after it.
    constexpr const char* kWaitForever = "WAIT 100\nRESTART";
    auto script = [](const std::string& text, u16 top, CpuScript& out) {
        out = CpuScriptAssembler::assemble(text.empty() ? kWaitForever : text, top);
        return out.error;
    };
    auto choiceRow = [&script](const Choices& choices, std::vector<CpuScript>& out) -> std::string {
        out.clear();
        // An empty list still yields one script, so that a row has a target for its offsets.
        const std::vector<std::string> texts =
            choices.scripts.empty() ? std::vector<std::string>{""} : choices.scripts;
        for (const std::string& t : texts) {
            out.emplace_back();
            if (const std::string e = script(t, choices.topState, out.back()); !e.empty())
                return e;
        }
        return "";
    };
    auto writeRow = [](const Choices& choices, const std::vector<CpuScript>& scripts) {
        // A row is 96 choice bytes followed by one offset word for each script, so script 1 has
        // its word at byte 98. The offsets count from the start of the row, not from the first
        // word.
        const u32 offset = TestDataArea::take(96 + 2 * static_cast<u32>(scripts.size()));
        const BoardAddress row = convertedDataAddress(offset);
        // Choice bytes past the 96th are ignored, which keeps them from running into the offset
        // words.
        for (u32 i = 0; i < choices.row.size() && i < 96; ++i)
            writeConvertedByte(offset + i, choices.row[i]);
        for (u32 n = 0; n < scripts.size(); ++n)
            writeConvertedWord(offset + 96 + 2 * n, static_cast<u16>(scripts[n].address - row));
        return row;
    };

    std::vector<BoardAddress> mains, reactions;
    for (u32 s = 0; s < 4; ++s) {
        // The main scripts stay in the set's members after install; of the reaction scripts only
        // the addresses are used.
        if (const std::string e = script(mMain[s].text, mMain[s].topState, mMainScripts[s]); !e.empty())
            return "main " + std::to_string(s) + ": " + e;
        mains.push_back(mMainScripts[s].address);
    }
    for (u32 k = 0; k < 4; ++k) {
        CpuScript r;
        if (const std::string e = script(mReaction[k].text, mReaction[k].topState, r); !e.empty())
            return "reaction " + std::to_string(k) + ": " + e;
        reactions.push_back(r.address);
    }
    std::vector<CpuScript> situations;
    if (const std::string e = choiceRow(mSituation, situations); !e.empty())
        return "situation: " + e;
    const BoardAddress situationRow = writeRow(mSituation, situations);
    std::vector<BoardAddress> defenceRows;
    for (u32 i = 0; i < mDefence.size(); ++i) {
        std::vector<CpuScript> scripts;
        if (const std::string e = choiceRow(mDefence[i], scripts); !e.empty())
            return "defence " + std::to_string(i) + ": " + e;
        defenceRows.push_back(writeRow(mDefence[i], scripts));
    }
    FixtureCharacter column = character;
    // All four situation entries lead to the one choice row, while the defence rows repeat over
    // 128 entries.
    column.data(CharacterRow::cpuMainScripts, writeOffsets(mains, 4))
        .data(CharacterRow::cpuSituationScripts, writeOffsets({situationRow}, 4))
        .data(CharacterRow::cpuDefenceScripts, writeOffsets(defenceRows, 128))
        .data(CharacterRow::cpuReactionScripts, writeOffsets(reactions, 4));
    return "";
}

} // namespace fight
