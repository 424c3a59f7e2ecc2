#pragma once

// The simulated I/O board behind the driver's register file: up to two nodes, each with a status
// register the board refreshes on every tick, four input and four output registers and two coin
// counters. Commands come as text lines from the control interface.

#include "port/iodriver/register_file.h"
#include "port/sys/types.h"

#include <string>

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

    static const char* help();

private:
    port::IoRegisterFile& mFile;
    bool mPresent[kNodeCount] = {};
    bool mStalled[kNodeCount] = {};
    u64 mTicks = 0;
};
