#include "tools/ioboard_sim/board_model.h"

#include "tools/common/text_fields.h"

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
constexpr u32 kCoinCount = 0x7FFFFFFF;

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
            u32 refreshes = (old >> 16) & 0xFF;
            if (refreshes < 0xFF)
                ++refreshes;
            return (present ? 1u : 0u) | (refreshes << 16);
        });
    }
}

const char* IoBoardModel::help() {
    return "commands (numbers decimal or 0x hex; nodes 0-1, coin slots 0-1, inputs and outputs 0-3):\n"
           "  status                   nodes present, ticks, access failures\n"
           "  nodes K                  nodes 0..K-1 present, the others absent (K 0-2)\n"
           "  stall NODE on|off        the node stops (or resumes) refreshing its status\n"
           "  tick [COUNT]             refreshes the board COUNT times (default 1)\n"
           "  switch NODE NAME on|off  test, system, a.start, a.service, a.up, a.down, a.left,\n"
           "                           a.right, a.push1 .. a.push8, and the same for b.\n"
           "  input NODE INDEX VALUE   sets an input register\n"
           "  output NODE INDEX        the output register the game wrote\n"
           "  coin NODE SLOT [COUNT]   inserts COUNT coins (default 1)\n"
           "  coins NODE SLOT [VALUE]  sets the slot's count, or shows the register\n"
           "  jam NODE SLOT on|off     the slot's coin condition flag\n"
           "  get REGISTER / set REGISTER VALUE   any register\n"
           "  fail on|off              every driver access fails\n"
           "  quit\n";
}

std::string IoBoardModel::command(const std::string& line, bool& quit) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    if (words.empty())
        return "error empty command";
    const std::string& verb = words[0];

    // Numeric arguments 1..count-1, each checked against its limit (0 = any value).
    std::vector<u32> args;
    auto numbers = [&](size_t first, std::initializer_list<u32> limits) {
        args.clear();
        size_t i = first;
        for (u32 limit : limits) {
            u32 value = 0;
            if (i >= words.size() || !tools::parseDecimalOrHex(words[i], value) ||
                (limit != 0 && value >= limit))
                return false;
            args.push_back(value);
            ++i;
        }
        return true;
    };
    auto expect = [&](size_t count) { return words.size() == count; };

    if (verb == "quit" && expect(1)) {
        quit = true;
        return "ok";
    }
    if (verb == "help" && expect(1))
        return "ok commands: status nodes stall tick switch input output coin coins jam get set fail quit";
    if (verb == "status" && expect(1)) {
        std::string text = "ok nodes";
        for (u32 node = 0; node < kNodeCount; ++node)
            text += std::string(" ") + (mPresent[node] ? (mStalled[node] ? "stalled" : "present") : "absent");
        return text + " ticks " + std::to_string(mTicks) + " fail " + (mFile.failAccesses() ? "on" : "off");
    }
    if (verb == "nodes" && expect(2) && numbers(1, {kNodeCount + 1})) {
        for (u32 node = 0; node < kNodeCount; ++node)
            mPresent[node] = node < args[0];
        return "ok";
    }
    bool on = false;
    if (verb == "stall" && expect(3) && numbers(1, {kNodeCount}) && parseSwitch(words[2], on)) {
        mStalled[args[0]] = on;
        return "ok";
    }
    if (verb == "tick" && (expect(1) || (expect(2) && numbers(1, {1000001})))) {
        u32 count = words.size() == 2 ? args[0] : 1;
        for (u32 i = 0; i < count; ++i)
            tick();
        return "ok";
    }
    if (verb == "switch" && expect(4) && numbers(1, {kNodeCount}) && parseSwitch(words[3], on)) {
        for (const SwitchBit& s : kSwitches) {
            if (words[2] != s.name)
                continue;
            u32 mask = 1u << s.bit;
            mFile.update(inputRegister(args[0], 0), [&](u32 old) { return on ? old | mask : old & ~mask; });
            return "ok";
        }
        return "error unknown switch " + words[2];
    }
    if (verb == "input" && expect(4) && numbers(1, {kNodeCount, 4, 0})) {
        mFile.poke(inputRegister(args[0], args[1]), args[2]);
        return "ok";
    }
    if (verb == "output" && expect(3) && numbers(1, {kNodeCount, 4}))
        return "ok " + hex(mFile.peek(outputRegister(args[0], args[1])));
    if (verb == "coin" && (expect(3) || expect(4)) && numbers(1, {kNodeCount, 2})) {
        u32 count = 1;
        if (words.size() == 4 && (!tools::parseDecimalOrHex(words[3], count) || count > kCoinCount))
            return "error bad coin count";
        u32 next = mFile.update(coinRegister(args[0], args[1]), [count](u32 old) {
            u64 total = static_cast<u64>(old & kCoinCount) + count;
            return (old & kCoinCondition) | static_cast<u32>(total > kCoinCount ? kCoinCount : total);
        });
        return "ok " + std::to_string(next & kCoinCount);
    }
    if (verb == "coins" && expect(3) && numbers(1, {kNodeCount, 2}))
        return "ok " + hex(mFile.peek(coinRegister(args[0], args[1])));
    if (verb == "coins" && expect(4) && numbers(1, {kNodeCount, 2, kCoinCount + 1})) {
        u32 count = args[2];
        mFile.update(coinRegister(args[0], args[1]),
                     [count](u32 old) { return (old & kCoinCondition) | count; });
        return "ok";
    }
    if (verb == "jam" && expect(4) && numbers(1, {kNodeCount, 2}) && parseSwitch(words[3], on)) {
        mFile.update(coinRegister(args[0], args[1]),
                     [on](u32 old) { return on ? old | kCoinCondition : old & ~kCoinCondition; });
        return "ok";
    }
    if (verb == "get" && expect(2) && numbers(1, {0}) && IoRegisterFile::isRegister(args[0]))
        return "ok " + hex(mFile.peek(args[0]));
    if (verb == "set" && expect(3) && numbers(1, {0, 0}) && IoRegisterFile::isRegister(args[0])) {
        mFile.poke(args[0], args[1]);
        return "ok";
    }
    if (verb == "fail" && expect(2) && parseSwitch(words[1], on)) {
        mFile.setFailAccesses(on);
        return "ok";
    }
    return "error bad command: " + line;
}
