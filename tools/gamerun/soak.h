#pragma once

// The soak: a scripted player at the simulated cabinet for a given stretch of game time, and the
// tally of what the game did meanwhile. The script and the tally see only lines (the game's frame
// log and log lines, the test mode's status lines, the simulators' answers), so both are tested
// with tables of lines; runSoak ties them to the processes.

#include "port/sys/types.h"
#include "tools/gamerun/child_process.h"

#include <signal.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace gamerun {

constexpr u32 kFramesPerMinute = 3600;

// The fields of a `--frame-log` line the soak reads.
struct SoakFrame {
    u32 frame = 0; // the frame number within its game process (1 for the first)
    s32 play = -1; // the platform system's play state; -1 before it exists
    u32 credits[2] = {};
    s32 poll = -1; // the platform system's last I/O poll: 1 once it reads the board; -1 before it exists
};

// Reads a `--frame-log` line; nothing for any other line (or one cut short).
std::optional<SoakFrame> parseSoakFrame(const std::string& line);

// What one of the game's (or the test mode's) other output lines means to the soak.
enum class SoakLineKind {
    Other,    // routine output
    BusError, // the JVS link warned or failed
    Fault,    // an error, a sanitizer's report, a test mode without its texts
};
SoakLineKind classifySoakLine(const std::string& line);

struct SoakMemory {
    u64 rssBytes = 0;
    u64 peakBytes = 0;
};
// The resident and peak resident memory of process `pid` from /proc; nothing once it is gone.
std::optional<SoakMemory> readProcessMemory(int pid);

// The counts of a soak, fed line by line.
class SoakTally {
public:
    // A game process has started: frames and credits count from its own first frame.
    void gameStarted();
    void frame(const SoakFrame& frame);
    // One of the game's other output lines.
    void gameLine(const std::string& line);
    // The board took a coin the script dropped ("ok N" to "coin ...").
    void coinDropped() { ++mCoins; }
    // The shell's answer to "commands" (every byte it has had, "commands 253 0 8 ..."): plays and
    // games count from the bytes not read before. A play start (0-2) is a play started; a play end
    // (8-10) that closes an open play is a game played, one without an open play is counted
    // apart; a test-mode entry (12, 13) drops the open plays, which the game left unfinished. A
    // bad answer counts nothing.
    void shellCommands(const std::string& answer);
    // The test mode showed its first screen.
    void testModeEntered() { ++mTestModeVisits; }
    // A memory sample of the running game at its process frame `frame`.
    void memory(u32 frame, const SoakMemory& sample);
    // The game process ended; `expected` when the soak asked for it (the test mode, the stop).
    // `reason` says why it ended; a GameResult of -3 is the bus failing as well.
    void gameEnded(bool expected, const std::string& gameResult, const std::string& reason);
    // Anything else that went wrong (a simulator that ended, a refused script line, a hang).
    void fault(const std::string& what);

    u64 frames() const { return mFrames; }
    u32 coins() const { return mCoins; }
    u32 credits() const { return mCredits; }
    u32 gameStarts() const { return mGameStarts; }
    u32 playsStarted() const { return mPlaysStarted; }
    u32 fights() const { return mFights; }
    u32 gamesPlayed() const { return mGamesPlayed; }
    u32 playEndsWithoutStart() const { return mPlayEndsWithoutStart; }
    u32 testModeVisits() const { return mTestModeVisits; }
    u32 faults() const { return static_cast<u32>(mFaults.size()); }
    u32 busErrors() const { return mBusErrors; }
    // The first faults and bus errors, in words (at most kKeptFaults of them).
    const std::vector<std::string>& faultLines() const { return mFaultLines; }

    // Memory: the highest peak of any game process; the sample at its first minute and its last
    // sample, of the watched process (one that ran kMemoryWatchFrames past its first minute) that
    // grew most; 0 while no process was watched.
    u64 peakBytes() const { return mPeakBytes; }
    u64 firstMinuteBytes() const { return mFirstMinuteBytes; }
    u64 endBytes() const { return mEndBytes; }
    // The same two samples of the last watched process, the one the soak ended with when it ran
    // long enough.
    u64 lastFirstMinuteBytes() const { return mLastFirstMinuteBytes; }
    u64 lastEndBytes() const { return mLastEndBytes; }
    // Whether a game process grew past kMemoryGrowthBytes and kMemoryGrowthPercent between its
    // first minute and its last sample (at least kMemoryWatchFrames later).
    bool memoryGrew() const { return mMemoryGrew; }

    // Whether the soak passed: no fault, no bus error, every coin a credit, no growth.
    bool passed() const;
    // The summary, a line each: counts, memory, the verdict, then the first faults.
    std::vector<std::string> summary(double minutes, double seconds) const;

    static constexpr size_t kKeptFaults = 20;
    static constexpr u64 kMemoryGrowthBytes = 16ull << 20;
    static constexpr u32 kMemoryGrowthPercent = 10;
    static constexpr u32 kMemoryWatchFrames = kFramesPerMinute / 2;

private:
    void keep(const std::string& what);
    void checkGrowth();

    u64 mFrames = 0;
    u32 mCoins = 0;
    u32 mCredits = 0;
    u32 mGameStarts = 0;
    u32 mPlaysStarted = 0;
    u32 mFights = 0;
    u32 mGamesPlayed = 0;
    u32 mPlayEndsWithoutStart = 0;
    u32 mOpenPlays = 0;
    size_t mShellBytesRead = 0;
    u32 mTestModeVisits = 0;
    u32 mBusErrors = 0;
    std::vector<std::string> mFaults;
    std::vector<std::string> mFaultLines;
    // The current process.
    std::optional<SoakFrame> mLast;
    u64 mProcessMinuteBytes = 0;
    u64 mProcessLastBytes = 0;
    u32 mProcessLastFrame = 0;
    // Over the whole soak.
    u64 mPeakBytes = 0;
    u64 mFirstMinuteBytes = 0;
    u64 mEndBytes = 0;
    u64 mLastFirstMinuteBytes = 0;
    u64 mLastEndBytes = 0;
    bool mWatched = false;
    bool mMemoryGrew = false;
};

// The scripted player. In the game, frame by frame: coins while credits run low, the start
// buttons (joins and continues), a stream of random directions and buttons for both sides (the
// character select takes them as picks, the fight as moves), and at its times the test switch;
// in the test mode, screen by screen: the switch released and the start button until it leaves.
// It answers with the lines to relay ("io coin 0 0", "io switch 0 a.push1 on").
class SoakScript {
public:
    // `totalFrames` is the soak's length in game frames.
    SoakScript(u64 totalFrames, u32 seed);

    // A game process has started. The lines that let go what the script still held (the start
    // button it pressed to leave the test mode).
    std::vector<std::string> gameStarted();
    // Frame `frame` of the current process, `soakFrame` of the whole soak (counted from 1).
    std::vector<std::string> onFrame(const SoakFrame& frame, u64 soakFrame);
    // A status line of the test mode ("screen ... keys 000").
    std::vector<std::string> onTestModeScreen(const std::string& line);
    // Whether the script handed the cabinet to the test mode (the game's end is then expected).
    bool inTestMode() const { return mPhase != Phase::Game; }

    // The soak frames at which the test switch goes on: every kTestModeEveryMinutes, 30 s before
    // each such minute; a soak shorter than that enters it once, at three quarters.
    static std::vector<u64> testModeFrames(u64 totalFrames);

    static constexpr u32 kTestModeEveryMinutes = 15;
    // No coins this close before the test mode or the end, so that every coin can be credited.
    static constexpr u32 kQuietFrames = 600;
    // At most this many credits are bought: the platform keeps at most 9 a pool and drops the rest.
    static constexpr u32 kCreditsWanted = 3;
    // How long a coin waits for its credit before the next may drop (a minute of game time). A
    // credit comes through the simulators in wall time, which a fast run's frames outrun while the
    // platform starts: waiting less let coins pile up there, their credits arriving together with
    // a start's and so going uncounted.
    static constexpr u32 kCreditWaitFrames = 3600;

private:
    enum class Phase { Game, TestEntered, TestPressing, TestReleased };

    void press(const std::string& name, u32 frame, u32 holdFrames, std::vector<std::string>& lines);
    bool quiet(u64 soakFrame) const;

    u64 mTotalFrames;
    std::vector<u64> mTestModeAt;
    size_t mNextTestMode = 0;
    std::mt19937 mRandom;
    Phase mPhase = Phase::Game;
    // Held switches and the process frame each is let go at.
    std::vector<std::pair<std::string, u32>> mHeld;
    u32 mLastCredits = 0;
    u32 mLastCoinFrame = 0;
    bool mAwaitingCredit = false;
    u32 mNextCoinSlot = 0;
    u32 mNextStartFrame = 0;
};

// The wait for the game to hand the cabinet to the test mode once the script turned the test
// switch on. The game reads the switch only from a ready poll of the I/O board and acts on it only
// once its service is up (play state 1 on); while it starts, a fast run's frames outrun its link,
// which comes up in wall time. So only the frames that read the board with the service up count,
// and the whole wait has kLinkSeconds of wall time.
class SoakHandOver {
public:
    // The switch went on at `seconds` (a monotonic clock).
    void switchedOn(double seconds);
    // A frame of the game while it has not handed over, at `seconds`: the fault in words when the
    // hand-over is late, else empty.
    std::string frame(const SoakFrame& frame, double seconds);

    static constexpr u32 kFrames = 600;
    static constexpr double kLinkSeconds = 120;

private:
    double mSwitchedAt = 0;
    u32 mReadingFrames = 0;
};

// What runSoak needs of the cabinet gamerun has set up.
class SoakCabinet {
public:
    virtual ~SoakCabinet() = default;
    // A line as gamerun relays it ("io coin 0 0", "shell get GameResult") and its answer; empty
    // when no answer came.
    virtual std::string ask(const std::string& line) = 0;
    // The simulators' output streams, to wait on.
    virtual std::vector<int> outputs() = 0;
    // Reads the simulators' output into their logs; the names of those whose output ended since.
    virtual std::vector<std::string> drain() = 0;
};

struct SoakOptions {
    double minutes = 0;
    u32 seed = 1;
    std::string game;
    std::vector<std::string> gameArguments; // after the soak's own
    std::string runFolder;
    Settings settings; // the game's
    // The test-mode program the game hands the cabinet to; run with --status by a small script.
    std::string testMode;
    int wakeFd = -1;                                   // readable on a signal
    const volatile sig_atomic_t* stopSignal = nullptr; // non-zero: end the soak early
};

// Runs the game again and again with the script for `minutes` of game time and prints the summary.
// The exit code: 0 when the soak passed, 1 otherwise.
int runSoak(const SoakOptions& options, SoakCabinet& cabinet);

} // namespace gamerun
