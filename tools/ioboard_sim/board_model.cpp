/*
 * Turns text control lines into changes of a register file that stands in for a two-node I/O
 * board. command() splits a line into words, finds the verb in the commands() table and calls its
 * handler, which checks the words before it touches a register. The registers are the state shared
 * with the driver, so a change that depends on the old value goes through update() and one that
 * replaces the whole word through poke(). Presence and stall flags live in the model and reach the
 * status registers only when tick() runs.
 */
#include "tools/ioboard_sim/board_model.h"

#include "tools/common/text_fields.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <sstream>
#include <string_view>
#include <vector>

namespace {

using port::IoRegisterFile;
using port::IoRegisterWriteMode;

// The board's registers; node 1's are node 0's plus kNodeStride, its status register is 0x4004.
constexpr u32 kDeviceWord = 0x400;
constexpr u32 kDeviceWordValue = 0x00010002;
constexpr u32 kStatus[IoBoardModel::kNodeCount] = {0x4000, 0x4004};
constexpr u32 kNodeStride = 0x80;
constexpr u32 kOutputs = 0x4100;
constexpr u32 kInputs = 0x4120;
constexpr u32 kCoins = 0x4140;
constexpr u32 kCoinCondition = 0x80000000;
// A coin register holds two things: the top bit is the condition flag and the lower 31 bits the
// count. 0x80000005 is a count of 5 with the flag set, so code that changes one part has to carry
// the other over.
constexpr u32 kCoinCount = 0x7FFFFFFF;

// Callers keep node below kNodeCount and index below 4; nothing is checked here. Node 1, index 2
// gives 0x4120 + 0x80 + 8 = 0x41A8.
u32 inputRegister(u32 node, u32 index) {
    return kInputs + node * kNodeStride + index * 4;
}
u32 outputRegister(u32 node, u32 index) {
    return kOutputs + node * kNodeStride + index * 4;
}
u32 coinRegister(u32 node, u32 slot) {
    return kCoins + node * kNodeStride + slot * 4;
}

// Switch names and their bit in a node's first input register.
struct SwitchBit {
    const char* name;
    u32 bit;
};
// Each b switch sits one bit above its a twin, as a.up 8 and b.up 9. Bits 0 and 1 have no name
// here and are reached through the input or set command.
constexpr SwitchBit kSwitches[] = {
    {"test", 6},     {"system", 7},   {"a.start", 4},  {"a.service", 2}, {"a.up", 8},     {"a.down", 10},
    {"a.left", 12},  {"a.right", 14}, {"a.push1", 16}, {"a.push2", 18},  {"a.push3", 20}, {"a.push4", 22},
    {"a.push5", 24}, {"a.push6", 26}, {"a.push7", 28}, {"a.push8", 30},  {"b.start", 5},  {"b.service", 3},
    {"b.up", 9},     {"b.down", 11},  {"b.left", 13},  {"b.right", 15},  {"b.push1", 17}, {"b.push2", 19},
    {"b.push3", 21}, {"b.push4", 23}, {"b.push5", 25}, {"b.push6", 27},  {"b.push7", 29}, {"b.push8", 31},
};

bool parseSwitch(const std::string& text, bool& on) {
    if (text == "on" || text == "1")
        on = true;
    else if (text == "off" || text == "0")
        on = false;
    else
        return false;
    return true;
}

std::string hex(u32 value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

} // namespace

// Keeps a reference to the file, so the file has to outlive the model. The status registers are
// not written here: presence reaches them with the first tick().
IoBoardModel::IoBoardModel(IoRegisterFile& file, u32 presentNodes) : mFile(file) {
    mFile.poke(kDeviceWord, kDeviceWordValue);
    mFile.setWriteMode(kDeviceWord, IoRegisterWriteMode::ReadOnly);
    for (u32 node = 0; node < kNodeCount; ++node) {
        mPresent[node] = node < presentNodes;
        for (u32 i = 0; i < 4; ++i)
            mFile.setWriteMode(inputRegister(node, i), IoRegisterWriteMode::ReadOnly);
        for (u32 slot = 0; slot < 2; ++slot)
            mFile.setWriteMode(coinRegister(node, slot), IoRegisterWriteMode::AddCount);
    }
}

void IoBoardModel::tick() {
    ++mTicks;
    for (u32 node = 0; node < kNodeCount; ++node) {
        if (mStalled[node])
            continue;
        bool present = mPresent[node];
        // The driver acknowledges by writing 0; a write between our read and store is not lost.
        mFile.update(kStatus[node], [present](u32 old) {
            // Bits 16-23 hold the count and stop at 255, since a carry would spill into bit 24.
            // The whole word is rebuilt, so other bits end as 0: a present node goes from
            // 0x00020001 to 0x00030001, and after an acknowledge of 0 to 0x00010001.
            u32 refreshes = (old >> 16) & 0xFF;
            if (refreshes < 0xFF)
                ++refreshes;
            return (present ? 1u : 0u) | (refreshes << 16);
        });
    }
}

namespace {

using Words = std::vector<std::string>;

// Words first.. of `words`, each a number below its limit (0: any); the values in `args`.
bool numbers(const Words& words, size_t first, std::initializer_list<u32> limits, std::vector<u32>& args) {
    // Words past the last limit are not looked at, so each caller checks words.size() itself.
    // After false, args may hold the values read before the bad word and must not be used.
    args.clear();
    size_t i = first;
    for (u32 limit : limits) {
        u32 value = 0;
        if (i >= words.size() || !tools::parseDecimalOrHex(words[i], value) || (limit != 0 && value >= limit))
            return false;
        args.push_back(value);
        ++i;
    }
    return true;
}

} // namespace

// The parser runs these and the help lists them: a command is in both or in neither. A handler
// answers "" when its words do not fit its arguments.
const std::vector<IoBoardModel::Command>& IoBoardModel::commands() {
    // Built on the first call and kept for the whole run, so references to it stay valid.
    // command() takes the first entry whose verb matches, so a second entry with the same verb
    // would never run.
    static const std::vector<Command> table = {
        {"status", "", "status", "-> ok nodes present|stalled|absent (each node) ticks N fail on|off",
         &IoBoardModel::runStatus},
        {"nodes", "K", "nodes 1", "nodes 0..K-1 present, the others absent (K 0-2)", &IoBoardModel::runNodes},
        {"stall", "NODE on|off", "stall 1 on", "the node stops (or resumes) refreshing its status",
         &IoBoardModel::runStall},
        {"tick", "[COUNT]", "tick 3", "refreshes the board COUNT times (default 1, at most 1000000)",
         &IoBoardModel::runTick},
        {"switch", "NODE NAME on|off", "switch 0 a.push1 on", "a switch of the node (NAME below)",
         &IoBoardModel::runSwitch},
        {"input", "NODE INDEX VALUE", "input 0 1 0x10", "sets an input register", &IoBoardModel::runInput},
        {"output", "NODE INDEX", "output 0 0", "-> ok VALUE: the output register the game wrote",
         &IoBoardModel::runOutput},
        {"coin", "NODE SLOT [COUNT]", "coin 0 1",
         "inserts COUNT coins (default 1) -> ok COUNT: the slot's count", &IoBoardModel::runCoin},
        {"coins", "NODE SLOT [VALUE]", "coins 0 0", "sets the slot's count, or -> ok VALUE: its register",
         &IoBoardModel::runCoins},
        {"jam", "NODE SLOT on|off", "jam 0 0 off", "the slot's coin condition flag", &IoBoardModel::runJam},
        {"get", "REGISTER", "get 0x4000", "-> ok VALUE: any register", &IoBoardModel::runGet},
        {"set", "REGISTER VALUE", "set 0x4120 0", "writes any register", &IoBoardModel::runSet},
        {"fail", "on|off", "fail off", "every driver access fails", &IoBoardModel::runFail},
        {"help", "", "help", "-> ok and this list on one line", &IoBoardModel::runHelp},
        {"quit", "", "", "-> ok, and the board ends", &IoBoardModel::runQuit},
    };
    return table;
}

std::vector<std::string> IoBoardModel::switchNames() {
    std::vector<std::string> names;
    for (const SwitchBit& s : kSwitches)
        names.emplace_back(s.name);
    return names;
}

std::string IoBoardModel::help() {
    std::string text =
        "commands (numbers decimal or 0x hex; nodes 0-1, coin slots 0-1, inputs and outputs 0-3;\n"
        "one answer line each: \"ok\", \"ok VALUE\" or \"error REASON\"):\n";
    for (const Command& c : commands()) {
        std::string syntax = std::string(c.verb) + (*c.arguments ? " " : "") + c.arguments;
        syntax.resize(std::max<size_t>(syntax.size() + 1, 26), ' ');
        text += "  " + syntax + c.what + "\n";
    }
    text += "switches (NAME):";
    for (const std::string& name : switchNames())
        text += " " + name;
    text += "\ne.g.";
    for (const Command& c : commands())
        if (*c.example)
            text += std::string(" \"") + c.example + "\"";
    return text + "\n";
}

std::string IoBoardModel::helpLine() {
    // The answer is one line, as every answer is.
    std::string text = "ok commands:";
    const char* separator = " ";
    for (const Command& c : commands()) {
        text += separator + std::string(c.verb) + (*c.arguments ? " " : "") + c.arguments;
        separator = "; ";
    }
    text += " | switches:";
    for (const std::string& name : switchNames())
        text += " " + name;
    return text + " | answers: ok, ok VALUE, error REASON";
}

// Words are split at white space, so extra spaces or tabs do no harm; the verb is matched exactly.
// A handler's empty answer becomes the usage text of its entry, while an error of its own, such as
// "error bad coin count", goes out unchanged.
std::string IoBoardModel::command(const std::string& line, bool& quit) {
    std::istringstream in(line);
    Words words;
    for (std::string word; in >> word;)
        words.push_back(word);
    if (words.empty())
        return "error empty command";
    for (const Command& c : commands()) {
        if (words[0] != c.verb)
            continue;
        const std::string answer = (this->*c.run)(words, quit);
        if (!answer.empty())
            return answer;
        return std::string("error usage: ") + c.verb + (*c.arguments ? " " : "") + c.arguments;
    }
    return "error unknown command " + words[0] + " (help lists them)";
}

std::string IoBoardModel::runQuit(const Words& words, bool& quit) {
    if (words.size() != 1)
        return "";
    quit = true;
    return "ok";
}

std::string IoBoardModel::runHelp(const Words& words, bool&) {
    return words.size() == 1 ? helpLine() : "";
}

std::string IoBoardModel::runStatus(const Words& words, bool&) {
    if (words.size() != 1)
        return "";
    std::string text = "ok nodes";
    // Absent outranks stalled: the stall flag of an absent node is kept but not shown.
    for (u32 node = 0; node < kNodeCount; ++node)
        text += std::string(" ") + (mPresent[node] ? (mStalled[node] ? "stalled" : "present") : "absent");
    return text + " ticks " + std::to_string(mTicks) + " fail " + (mFile.failAccesses() ? "on" : "off");
}

std::string IoBoardModel::runNodes(const Words& words, bool&) {
    std::vector<u32> args;
    // The limit is kNodeCount + 1 because this is a number of nodes, not an index: 0, 1 and 2
    // pass, 3 does not.
    if (words.size() != 2 || !numbers(words, 1, {kNodeCount + 1}, args))
        return "";
    // Stall flags stay as they are, and tick() does not bring the new presence to a stalled node's
    // register until the node is resumed.
    for (u32 node = 0; node < kNodeCount; ++node)
        mPresent[node] = node < args[0];
    return "ok";
}

std::string IoBoardModel::runStall(const Words& words, bool&) {
    std::vector<u32> args;
    bool on = false;
    if (words.size() != 3 || !numbers(words, 1, {kNodeCount}, args) || !parseSwitch(words[2], on))
        return "";
    mStalled[args[0]] = on;
    return "ok";
}

std::string IoBoardModel::runTick(const Words& words, bool&) {
    std::vector<u32> args;
    // The limit is one above the largest count, so 1000000 passes. A count of 0 is accepted and
    // does nothing.
    if (words.size() > 2 || (words.size() == 2 && !numbers(words, 1, {1000001}, args)))
        return "";
    const u32 count = words.size() == 2 ? args[0] : 1;
    for (u32 i = 0; i < count; ++i)
        tick();
    return "ok";
}

std::string IoBoardModel::runSwitch(const Words& words, bool&) {
    std::vector<u32> args;
    bool on = false;
    if (words.size() != 4 || !numbers(words, 1, {kNodeCount}, args) || !parseSwitch(words[3], on))
        return "";
    for (const SwitchBit& s : kSwitches) {
        if (words[2] != s.name)
            continue;
        // a.push1 has bit 16, so on sets 0x00010000 and off clears just that bit. The constant is
        // unsigned because b.push8 needs bit 31.
        const u32 mask = 1u << s.bit;
        mFile.update(inputRegister(args[0], 0), [&](u32 old) { return on ? old | mask : old & ~mask; });
        return "ok";
    }
    return "error unknown switch " + words[2] + " (help lists them)";
}

std::string IoBoardModel::runInput(const Words& words, bool&) {
    std::vector<u32> args;
    if (words.size() != 4 || !numbers(words, 1, {kNodeCount, 4, 0}, args))
        return "";
    // Replaces all 32 bits, so on index 0 it also overwrites what earlier switch commands set.
    mFile.poke(inputRegister(args[0], args[1]), args[2]);
    return "ok";
}

std::string IoBoardModel::runOutput(const Words& words, bool&) {
    std::vector<u32> args;
    if (words.size() != 3 || !numbers(words, 1, {kNodeCount, 4}, args))
        return "";
    return "ok " + hex(mFile.peek(outputRegister(args[0], args[1])));
}

std::string IoBoardModel::runCoin(const Words& words, bool&) {
    std::vector<u32> args;
    if ((words.size() != 3 && words.size() != 4) || !numbers(words, 1, {kNodeCount, 2}, args))
        return "";
    u32 count = 1;
    // Checked apart from numbers() so that a bad count gets an answer of its own, not the usage
    // text.
    if (words.size() == 4 && (!tools::parseDecimalOrHex(words[3], count) || count > kCoinCount))
        return "error bad coin count";
    const u32 next = mFile.update(coinRegister(args[0], args[1]), [count](u32 old) {
        // The sum is made in 64 bits and held at 0x7FFFFFFF, so it cannot run into the condition
        // bit. With 0x80000005 and 3 coins the register becomes 0x80000008 and the answer is "ok
        // 8".
        const u64 total = static_cast<u64>(old & kCoinCount) + count;
        return (old & kCoinCondition) | static_cast<u32>(total > kCoinCount ? kCoinCount : total);
    });
    return "ok " + std::to_string(next & kCoinCount);
}

std::string IoBoardModel::runCoins(const Words& words, bool&) {
    std::vector<u32> args;
    // Three words read the register, four set it. The answer is the raw word in hex, condition bit
    // included, where runCoin() gives the bare count in decimal. A three-word line with a bad node
    // or slot falls through and ends as a usage error.
    if (words.size() == 3 && numbers(words, 1, {kNodeCount, 2}, args))
        return "ok " + hex(mFile.peek(coinRegister(args[0], args[1])));
    if (words.size() != 4 || !numbers(words, 1, {kNodeCount, 2, kCoinCount + 1}, args))
        return "";
    const u32 count = args[2];
    // Only the count is replaced: setting 2 over 0x80000005 gives 0x80000002.
    mFile.update(coinRegister(args[0], args[1]), [count](u32 old) { return (old & kCoinCondition) | count; });
    return "ok";
}

std::string IoBoardModel::runJam(const Words& words, bool&) {
    std::vector<u32> args;
    bool on = false;
    if (words.size() != 4 || !numbers(words, 1, {kNodeCount, 2}, args) || !parseSwitch(words[3], on))
        return "";
    // The count survives both ways: off turns 0x80000005 into 0x00000005.
    mFile.update(coinRegister(args[0], args[1]),
                 [on](u32 old) { return on ? old | kCoinCondition : old & ~kCoinCondition; });
    return "ok";
}

std::string IoBoardModel::runGet(const Words& words, bool&) {
    std::vector<u32> args;
    // A limit of 0 lets any number through, so isRegister() is what decides whether the address
    // may go to peek().
    if (words.size() != 2 || !numbers(words, 1, {0}, args) || !IoRegisterFile::isRegister(args[0]))
        return "";
    return "ok " + hex(mFile.peek(args[0]));
}

std::string IoBoardModel::runSet(const Words& words, bool&) {
    std::vector<u32> args;
    if (words.size() != 3 || !numbers(words, 1, {0, 0}, args) || !IoRegisterFile::isRegister(args[0]))
        return "";
    // No field is kept here: writing a coin register replaces count and flag together, and a value
    // put in a status register is rebuilt by the next tick() unless the node is stalled.
    mFile.poke(args[0], args[1]);
    return "ok";
}

std::string IoBoardModel::runFail(const Words& words, bool&) {
    bool on = false;
    if (words.size() != 2 || !parseSwitch(words[1], on))
        return "";
    // The setting lives in the register file, not in the model; runStatus() reads it back from
    // there.
    mFile.setFailAccesses(on);
    return "ok";
}
