#pragma once

// The simulated I/O board behind the driver's register file: up to two nodes, each with a status
// register the board refreshes on every tick, four input and four output registers and two coin
// counters. Commands come as text lines from the control interface.

#include "port/iodriver/register_file.h"
#include "port/sys/types.h"

#include <string>
#include <vector>

class IoBoardModel {
public:
    static constexpr u32 kNodeCount = 2;

    // Takes over `file`'s registers: device word, write modes, `presentNodes` nodes present.
    IoBoardModel(port::IoRegisterFile& file, u32 presentNodes);

    // One board refresh: each node that is not stalled reports its presence and counts the
    // refresh in byte 2 of its status register (held at 255 until the driver acknowledges).
    void tick();

    // Runs one control line and gives the answer line: "ok", "ok <value>" or "error <reason>".
    // `quit` is set by the "quit" command.
    std::string command(const std::string& line, bool& quit);

    // A control command as the parser runs it and the help shows it.
    struct Command {
        const char* verb;
        const char* arguments; // "NODE SLOT [COUNT]"; "" for none
        const char* example;   // a line it accepts on a fresh board; "" for none ("quit")
        const char* what;
        std::string (IoBoardModel::*run)(const std::vector<std::string>& words, bool& quit);
    };
    static const std::vector<Command>& commands();
    // The names the switch command takes.
    static std::vector<std::string> switchNames();
    // For the usage: a command a line with what it does, the switch names and examples.
    static std::string help();
    // The answer to "help": the same on one line.
    static std::string helpLine();

private:
    using Words = std::vector<std::string>;
    std::string runQuit(const Words& words, bool& quit);
    std::string runHelp(const Words& words, bool& quit);
    std::string runStatus(const Words& words, bool& quit);
    std::string runNodes(const Words& words, bool& quit);
    std::string runStall(const Words& words, bool& quit);
    std::string runTick(const Words& words, bool& quit);
    std::string runSwitch(const Words& words, bool& quit);
    std::string runInput(const Words& words, bool& quit);
    std::string runOutput(const Words& words, bool& quit);
    std::string runCoin(const Words& words, bool& quit);
    std::string runCoins(const Words& words, bool& quit);
    std::string runJam(const Words& words, bool& quit);
    std::string runGet(const Words& words, bool& quit);
    std::string runSet(const Words& words, bool& quit);
    std::string runFail(const Words& words, bool& quit);

    port::IoRegisterFile& mFile;
    bool mPresent[kNodeCount] = {};
    bool mStalled[kNodeCount] = {};
    u64 mTicks = 0;
};
