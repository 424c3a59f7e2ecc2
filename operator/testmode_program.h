#pragma once

#include "port/sys/types.h"

#include <functional>
#include <memory>
#include <string>

namespace port {
class WindowSystem;
}
class QelKivra;

// How long the exit save may take before the program gives up on it.
inline constexpr u32 kExitSaveLimitMs = 30000;

// The save at exit: begun when the menu asks to leave, finished once the store is idle again or
// when the limit has passed first (a hung disk must not keep the cabinet in the test mode).
// Times are millisecondTime() values, compared by unsigned difference.
class ExitSaveWatch {
public:
    explicit ExitSaveWatch(u32 limitMs = kExitSaveLimitMs) : mLimitMs(limitMs) {}

    void begin(u32 nowMs) {
        mBeganMs = nowMs;
        mFinished = false;
        mExitCode = 0;
    }
    // True once the save is over; exitCode() then holds 0, or 1 when it failed or ran out of time
    // (each logged once).
    bool finished(u32 nowMs, bool storeIdle, bool saveSucceeded);
    int exitCode() const { return mExitCode; }

private:
    u32 mLimitMs;
    u32 mBeganMs = 0;
    bool mFinished = false;
    int mExitCode = 0;
};

// The network time window of the system settings (words 15 to 20), when word 15 turns it on.
void applyNetworkTimeWindow(QelKivra& service, const u8* systemRecord);

struct TestModeOptions {
    // Where the picture goes as a PNG whenever it changed (a Linux path); empty: none.
    std::string screenshotPath;
    // Passes to run before the program ends as if its window were closed; -1: no limit.
    s64 passes = -1;
    // A line on standard output whenever the open screen or its cursor changes.
    bool status = false;
    // "--help": the usage is printed and nothing runs.
    bool help = false;
    // Makes the window system; empty: port::createWindowSystem().
    std::function<std::unique_ptr<port::WindowSystem>()> makeWindows;
};

// "--screenshot PATH", "--passes N", "--status", "--help" (or "-h"). False, with `error`, for anything else.
bool parseTestModeOptions(int argc, char** argv, TestModeOptions& options, std::string& error);

// Asks the running program to end as soon as no save is being written: a save under way is
// finished whole first. SIGTERM and SIGHUP do this while testWinMain runs (the game that started
// the program has gone). Safe in a signal handler.
void requestTestModeEnd();
bool testModeEndRequested();

// The whole program: start-up, the 16 ms pass loop, the exit save and the shutdown. The exit
// code: 0, or 1 when the window cannot be made or the exit save failed or did not finish in 30 s.
int testWinMain(const TestModeOptions& options);
