#include "tools/gamerun/soak.h"

#include "tools/common/text_fields.h"
#include "tools/gamerun/end_reason.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace gamerun {

namespace {

// The fields that follow each name in a frame line.
bool fieldAfter(const std::vector<std::string>& fields, const std::string& name, size_t offset, s64& value) {
    for (size_t i = 0; i + offset < fields.size(); ++i)
        if (fields[i] == name)
            return fields[i + offset] == "-"
                       ? (value = -1, true)
                       : tools::parseInteger(fields[i + offset], INT32_MIN, UINT32_MAX, value);
    return false;
}

bool contains(const std::string& line, const char* text) {
    return line.find(text) != std::string::npos;
}

// The shell's command bytes: a play start and a play end for each of three play slots, a test-mode
// entry with its argument (0 or 1).
constexpr s64 kShellPlayStart = 0;
constexpr s64 kShellPlayEnd = 8;
constexpr s64 kShellPlaySlots = 3;
constexpr s64 kShellTestModeEnter = 12;

std::string mebibytes(u64 bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
    return text;
}

} // namespace

std::optional<SoakFrame> parseSoakFrame(const std::string& line) {
    const std::vector<std::string> fields = tools::splitFields(line);
    // "frame N ... poll P play S ... varika coins A B credits C D host ..."
    if (fields.size() < 2 || fields[0] != "frame")
        return std::nullopt;
    s64 frame = 0, play = 0, poll = 0;
    if (!tools::parseInteger(fields[1], 1, UINT32_MAX, frame) || !fieldAfter(fields, "play", 1, play) ||
        !fieldAfter(fields, "poll", 1, poll))
        return std::nullopt;
    SoakFrame f;
    f.frame = static_cast<u32>(frame);
    f.play = static_cast<s32>(play);
    f.poll = static_cast<s32>(poll);
    const auto varika = std::find(fields.begin(), fields.end(), "varika");
    if (varika == fields.end())
        return std::nullopt;
    if (varika + 1 != fields.end() && *(varika + 1) == "-")
        return f; // no platform system: no credits yet
    const std::vector<std::string> rest(varika, fields.end());
    s64 a = 0, b = 0;
    if (!fieldAfter(rest, "credits", 1, a) || !fieldAfter(rest, "credits", 2, b) || a < 0 || b < 0)
        return std::nullopt;
    f.credits[0] = static_cast<u32>(a);
    f.credits[1] = static_cast<u32>(b);
    return f;
}

SoakLineKind classifySoakLine(const std::string& line) {
    if (line.rfind("[warning] jvs: ", 0) == 0 || line.rfind("[error] jvs: ", 0) == 0)
        return SoakLineKind::BusError;
    if (line.rfind("[error] ", 0) == 0 || line.rfind("[fatal] ", 0) == 0)
        return SoakLineKind::Fault;
    // The sanitizers' reports, and the fatal error box of the engine.
    for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                             "runtime error: ", "WARNING: ThreadSanitizer", "Fatal error."})
        if (contains(line, mark))
            return SoakLineKind::Fault;
    // A test mode without its texts shows a blank menu.
    if (line.rfind("[warning] ", 0) == 0 && contains(line, "; no texts"))
        return SoakLineKind::Fault;
    return SoakLineKind::Other;
}

std::optional<SoakMemory> readProcessMemory(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    if (!status)
        return std::nullopt;
    SoakMemory memory;
    bool seen = false;
    for (std::string line; std::getline(status, line);) {
        const std::vector<std::string> fields = tools::splitFields(line);
        s64 kib = 0;
        if (fields.size() < 2 || !tools::parseInteger(fields[1], 0, INT64_MAX / 1024, kib))
            continue;
        if (fields[0] == "VmRSS:") {
            memory.rssBytes = static_cast<u64>(kib) * 1024;
            seen = true;
        } else if (fields[0] == "VmHWM:") {
            memory.peakBytes = static_cast<u64>(kib) * 1024;
        }
    }
    if (!seen)
        return std::nullopt;
    return memory;
}

// --- the tally ---

void SoakTally::gameStarted() {
    checkGrowth();
    ++mGameStarts;
    mLast.reset();
    mProcessMinuteBytes = 0;
    mProcessLastBytes = 0;
    mProcessLastFrame = 0;
}

void SoakTally::frame(const SoakFrame& frame) {
    ++mFrames;
    if (mLast) {
        // A credit is a rise of a pool; the script presses no start while a coin awaits its
        // credit, so a start's credit and a coin's never meet in one frame.
        for (u32 i = 0; i < 2; ++i)
            if (frame.credits[i] > mLast->credits[i])
                mCredits += frame.credits[i] - mLast->credits[i];
        // Plays and games are the shell's to count: a second player's join leaves the state as it
        // is.
        if (frame.play == 3 && mLast->play == 2)
            ++mFights; // every player in play has chosen a character
    }
    mLast = frame;
}

void SoakTally::shellCommands(const std::string& answer) {
    const std::vector<std::string> fields = tools::splitFields(answer);
    if (fields.empty() || fields[0] != "commands")
        return;
    std::vector<s64> bytes;
    for (size_t i = 1; i < fields.size(); ++i) {
        s64 byte = 0;
        if (!tools::parseInteger(fields[i], 0, 255, byte))
            return;
        bytes.push_back(byte);
    }
    // The open plays carry over from one game process to the next: a process's last play end may
    // reach the shell after the answer that closed its stretch.
    for (size_t i = mShellBytesRead; i < bytes.size(); ++i) {
        const s64 byte = bytes[i];
        if (byte >= kShellPlayStart && byte < kShellPlayStart + kShellPlaySlots) {
            ++mPlaysStarted;
            ++mOpenPlays;
        } else if (byte >= kShellPlayEnd && byte < kShellPlayEnd + kShellPlaySlots) {
            if (mOpenPlays > 0) {
                --mOpenPlays;
                ++mGamesPlayed;
            } else {
                ++mPlayEndsWithoutStart;
            }
        } else if (byte == kShellTestModeEnter || byte == kShellTestModeEnter + 1) {
            mOpenPlays = 0;
        }
    }
    mShellBytesRead = std::max(mShellBytesRead, bytes.size());
}

void SoakTally::gameLine(const std::string& line) {
    switch (classifySoakLine(line)) {
    case SoakLineKind::BusError:
        ++mBusErrors;
        keep("bus: " + line);
        break;
    case SoakLineKind::Fault:
        fault(line);
        break;
    case SoakLineKind::Other:
        break;
    }
}

void SoakTally::memory(u32 frame, const SoakMemory& sample) {
    mPeakBytes = std::max({mPeakBytes, sample.peakBytes, sample.rssBytes});
    if (frame >= kFramesPerMinute && mProcessMinuteBytes == 0)
        mProcessMinuteBytes = sample.rssBytes;
    mProcessLastBytes = sample.rssBytes;
    mProcessLastFrame = frame;
}

void SoakTally::gameEnded(bool expected, const std::string& gameResult, const std::string& reason) {
    checkGrowth();
    if (gameResult == "value GameResult -3") {
        ++mBusErrors;
        keep("bus: " + reason);
    } else if (!expected) {
        fault("the game ended: " + reason);
    }
    mProcessMinuteBytes = 0;
}

void SoakTally::fault(const std::string& what) {
    mFaults.push_back(what);
    keep(what);
}

void SoakTally::keep(const std::string& what) {
    if (mFaultLines.size() < kKeptFaults)
        mFaultLines.push_back(what);
}

void SoakTally::checkGrowth() {
    if (mProcessMinuteBytes == 0 || mProcessLastFrame < kFramesPerMinute + kMemoryWatchFrames)
        return;
    const u64 grown = mProcessLastBytes > mProcessMinuteBytes ? mProcessLastBytes - mProcessMinuteBytes : 0;
    const bool grew = grown > kMemoryGrowthBytes && grown * 100 > mProcessMinuteBytes * kMemoryGrowthPercent;
    const u64 worst = mEndBytes > mFirstMinuteBytes ? mEndBytes - mFirstMinuteBytes : 0;
    if (!mWatched || grown > worst) {
        mFirstMinuteBytes = mProcessMinuteBytes;
        mEndBytes = mProcessLastBytes;
    }
    mLastFirstMinuteBytes = mProcessMinuteBytes;
    mLastEndBytes = mProcessLastBytes;
    mWatched = true;
    if (grew && !mMemoryGrew)
        keep("memory: the game grew from " + mebibytes(mProcessMinuteBytes) + " after its first minute to " +
             mebibytes(mProcessLastBytes) + " at frame " + std::to_string(mProcessLastFrame));
    mMemoryGrew = mMemoryGrew || grew;
    mProcessMinuteBytes = 0;
}

bool SoakTally::passed() const {
    return mFaults.empty() && mBusErrors == 0 && mCredits == mCoins && !mMemoryGrew;
}

std::vector<std::string> SoakTally::summary(double minutes, double seconds) const {
    std::vector<std::string> lines;
    char text[512];
    std::snprintf(text, sizeof text, "soak: %.1f minutes of game time in %.0f s: frames %llu, game starts %u",
                  minutes, seconds, static_cast<unsigned long long>(mFrames), mGameStarts);
    lines.emplace_back(text);
    std::snprintf(
        text, sizeof text,
        "soak: coins %u, credits %u, plays started %u, fights %u, games played %u, test mode visits %u",
        mCoins, mCredits, mPlaysStarted, mFights, mGamesPlayed, mTestModeVisits);
    if (mPlayEndsWithoutStart != 0)
        std::snprintf(text + std::strlen(text), sizeof text - std::strlen(text),
                      ", play ends without a start %u", mPlayEndsWithoutStart);
    lines.emplace_back(text);
    std::snprintf(text, sizeof text, "soak: faults %u, bus errors %u", faults(), mBusErrors);
    lines.emplace_back(text);
    std::string memory = "soak: memory of the game: peak " + mebibytes(mPeakBytes);
    // The last game's figures are the ones a look at the running game meets; the game that grew
    // most is the one the growth check judged, shown when it is another.
    if (mWatched) {
        memory += "; the last game: after its first minute " + mebibytes(mLastFirstMinuteBytes) +
                  ", at its end " + mebibytes(mLastEndBytes);
        if (mFirstMinuteBytes != mLastFirstMinuteBytes || mEndBytes != mLastEndBytes)
            memory +=
                "; the game that grew most: " + mebibytes(mFirstMinuteBytes) + " to " + mebibytes(mEndBytes);
    } else
        memory += ", no game ran long enough to watch it grow";
    lines.push_back(memory);
    std::string verdict;
    auto add = [&](const std::string& what) { verdict += (verdict.empty() ? "" : ", ") + what; };
    if (!mFaults.empty())
        add(std::to_string(mFaults.size()) + (mFaults.size() == 1 ? " fault" : " faults"));
    if (mBusErrors != 0)
        add(std::to_string(mBusErrors) + (mBusErrors == 1 ? " bus error" : " bus errors"));
    if (mCredits < mCoins)
        add(std::to_string(mCoins - mCredits) + " coins without a credit");
    if (mCredits > mCoins)
        add(std::to_string(mCredits - mCoins) + " credits without a coin");
    if (mMemoryGrew)
        add("the game's memory grew");
    lines.push_back(verdict.empty() ? "soak: passed" : "soak: FAILED: " + verdict);
    for (const std::string& fault : mFaultLines)
        lines.push_back("soak:   " + fault);
    return lines;
}

// --- the script ---

namespace {

// The moves of a side, its start button apart.
constexpr const char* kMoves[] = {"up",    "down",  "left",  "right", "push1",
                                  "push2", "push3", "push4", "push5", "push6"};

// "screen ... keys 0a4": the keys field, or -1.
s64 testModeKeys(const std::string& line) {
    const std::vector<std::string> fields = tools::splitFields(line);
    s64 keys = -1;
    for (size_t i = 0; i + 1 < fields.size(); ++i)
        if (fields[i] == "keys") {
            u32 value = 0;
            keys = tools::parseNumber(fields[i + 1], value, 16) ? value : -1;
        }
    return keys;
}

} // namespace

SoakScript::SoakScript(u64 totalFrames, u32 seed)
    : mTotalFrames(totalFrames), mTestModeAt(testModeFrames(totalFrames)), mRandom(seed) {}

std::vector<u64> SoakScript::testModeFrames(u64 totalFrames) {
    const u64 every = u64{kTestModeEveryMinutes} * kFramesPerMinute;
    std::vector<u64> frames;
    if (totalFrames < every) {
        frames.push_back(totalFrames * 3 / 4);
        return frames;
    }
    for (u64 at = every - kFramesPerMinute / 2; at < totalFrames; at += every)
        frames.push_back(at);
    return frames;
}

std::vector<std::string> SoakScript::gameStarted() {
    std::vector<std::string> lines;
    for (const auto& held : mHeld)
        lines.push_back("io switch 0 " + held.first + " off");
    if (mPhase == Phase::TestEntered)
        lines.push_back("io switch 0 test off");
    if (mPhase == Phase::TestPressing)
        lines.push_back("io switch 0 a.start off");
    mPhase = Phase::Game;
    mHeld.clear();
    mLastCredits = 0;
    mLastCoinFrame = 0;
    mAwaitingCredit = false;
    mNextStartFrame = 0;
    return lines;
}

bool SoakScript::quiet(u64 soakFrame) const {
    if (soakFrame + kQuietFrames >= mTotalFrames)
        return true;
    return mNextTestMode < mTestModeAt.size() && soakFrame + kQuietFrames >= mTestModeAt[mNextTestMode];
}

void SoakScript::press(const std::string& name, u32 frame, u32 holdFrames, std::vector<std::string>& lines) {
    for (const auto& held : mHeld)
        if (held.first == name)
            return;
    lines.push_back("io switch 0 " + name + " on");
    mHeld.emplace_back(name, frame + holdFrames);
}

std::vector<std::string> SoakScript::onFrame(const SoakFrame& frame, u64 soakFrame) {
    std::vector<std::string> lines;
    if (mPhase != Phase::Game)
        return lines;
    // Buttons let go when their time is up.
    for (auto it = mHeld.begin(); it != mHeld.end();) {
        if (frame.frame >= it->second) {
            lines.push_back("io switch 0 " + it->first + " off");
            it = mHeld.erase(it);
        } else {
            ++it;
        }
    }
    // The test switch at its time, with every button let go first.
    if (mNextTestMode < mTestModeAt.size() && soakFrame >= mTestModeAt[mNextTestMode]) {
        ++mNextTestMode;
        for (const auto& held : mHeld)
            lines.push_back("io switch 0 " + held.first + " off");
        mHeld.clear();
        lines.push_back("io switch 0 test on");
        mPhase = Phase::TestEntered;
        return lines;
    }

    const u32 credits = frame.credits[0] + frame.credits[1];
    if (mAwaitingCredit && (credits > mLastCredits || frame.frame > mLastCoinFrame + kCreditWaitFrames))
        mAwaitingCredit = false; // a coin still without its credit by then shows in the tally
    mLastCredits = credits;
    // A coin when the credits run low, a slot at a time, once the platform reads the board: until
    // its I/O link is up (seconds of wall time, thousands of fast frames) a coin waits on the
    // board, and one the soak's end came before would count as lost though the next game takes it.
    if (!mAwaitingCredit && frame.play >= 1 && frame.poll == 1 && credits < kCreditsWanted &&
        !quiet(soakFrame) && frame.frame >= mLastCoinFrame + 120) {
        lines.push_back("io coin 0 " + std::to_string(mNextCoinSlot));
        mNextCoinSlot ^= 1;
        mLastCoinFrame = frame.frame;
        mAwaitingCredit = true;
        return lines;
    }
    // The start buttons now and then: a join, a second player's join, a continue.
    if (!mAwaitingCredit && frame.frame >= mNextStartFrame) {
        std::uniform_int_distribution<int> side(0, 3);
        press(side(mRandom) == 0 ? "b.start" : "a.start", frame.frame, 4, lines);
        mNextStartFrame = frame.frame + std::uniform_int_distribution<u32>(60, 180)(mRandom);
    }
    // Picks and moves: about one new button every third frame, for either side.
    if (std::uniform_int_distribution<int>(0, 2)(mRandom) == 0) {
        const std::string side = std::uniform_int_distribution<int>(0, 1)(mRandom) == 0 ? "a." : "b.";
        const char* move = kMoves[std::uniform_int_distribution<size_t>(0, std::size(kMoves) - 1)(mRandom)];
        press(side + move, frame.frame, std::uniform_int_distribution<u32>(2, 12)(mRandom), lines);
    }
    return lines;
}

std::vector<std::string> SoakScript::onTestModeScreen(const std::string& line) {
    std::vector<std::string> lines;
    const s64 keys = testModeKeys(line);
    switch (mPhase) {
    case Phase::Game:
        break;
    case Phase::TestEntered:
        // The test mode is up: the switch that brought it goes off, the start button goes back a
        // menu (on the top menu it leaves).
        lines.push_back("io switch 0 test off");
        lines.push_back("io switch 0 a.start on");
        mPhase = Phase::TestPressing;
        break;
    case Phase::TestPressing:
        if (keys > 0) {
            lines.push_back("io switch 0 a.start off");
            mPhase = Phase::TestReleased;
        }
        break;
    case Phase::TestReleased:
        // Still in the test mode with the button up: a menu further down; press again.
        if (keys == 0) {
            lines.push_back("io switch 0 a.start on");
            mPhase = Phase::TestPressing;
        }
        break;
    }
    return lines;
}

// --- the hand-over ---

void SoakHandOver::switchedOn(double seconds) {
    mSwitchedAt = seconds;
    mReadingFrames = 0;
}

std::string SoakHandOver::frame(const SoakFrame& frame, double seconds) {
    if (frame.poll == 1 && frame.play >= 1 && ++mReadingFrames > kFrames)
        return "the game ran on " + std::to_string(kFrames) + " frames after the test switch";
    // A link that never comes up (or goes down again) would hold the soak forever as well.
    if (seconds - mSwitchedAt > kLinkSeconds)
        return std::string("the game ") +
               (mReadingFrames == 0 ? "did not read the I/O board" : "did not hand over") + " in " +
               std::to_string(int(kLinkSeconds)) + " s after the test switch";
    return "";
}

// --- the run ---

namespace {

double secondsNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Without output for this long the game (or its test mode) is taken as hung.
constexpr double kSilentSeconds = 120;
// The soak gives up after this many ends it did not ask for in a row, each within a minute of
// game time of its start (a game that cannot start); the cabinet starts a game again after any
// other end, and so does the soak.
constexpr u32 kShortEndsAllowed = 3;

// The test-mode program as the game runs it (by its path, without arguments), with the status
// lines the script reads.
std::string writeTestModeWrapper(const std::string& folder, const std::string& program, std::string& error) {
    const std::string path = folder + "/soak-test-mode.sh";
    std::ofstream script(path, std::ios::trunc);
    std::string quoted;
    for (char c : program)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    script << "#!/bin/sh\nexec '" << quoted << "' --status \"$@\"\n";
    script.close();
    if (!script || chmod(path.c_str(), 0755) != 0) {
        error = path + ": cannot be written";
        return "";
    }
    return path;
}

} // namespace

int runSoak(const SoakOptions& options, SoakCabinet& cabinet) {
    const u64 totalFrames = static_cast<u64>(options.minutes * kFramesPerMinute + 0.5);
    SoakTally tally;
    SoakScript script(totalFrames, options.seed);
    std::string error;

    Settings settings = options.settings;
    if (!options.testMode.empty()) {
        const std::string wrapper = writeTestModeWrapper(options.runFolder + "/rt", options.testMode, error);
        if (wrapper.empty()) {
            std::fprintf(stderr, "gamerun: %s\n", error.c_str());
            return 1;
        }
        settings.emplace_back("TEST_MODE_PROGRAM", wrapper);
    }
    // Headless; the waits around the display are for a real shell.
    settings.emplace_back("SDL_VIDEODRIVER", "offscreen");
    if (std::getenv("GAME_HAND_OVER_WAIT_MS") == nullptr)
        settings.emplace_back("GAME_HAND_OVER_WAIT_MS", "0");
    std::FILE* log = std::fopen((options.runFolder + "/soak.log").c_str(), "w");

    // A script line to its simulator; a refusal is a fault, a coin the board took is counted.
    auto send = [&](const std::string& line) {
        const std::string answer = cabinet.ask(line);
        if (log != nullptr)
            std::fprintf(log, "> %s: %s\n", line.c_str(), answer.c_str());
        if (answer.rfind("ok", 0) != 0)
            tally.fault("\"" + line + "\" was answered \"" + answer + "\"");
        else if (line.rfind("io coin ", 0) == 0)
            tally.coinDropped();
    };

    const double started = secondsNow();
    u32 shortEnds = 0;
    size_t shellCommandsBefore = 0;
    bool stopping = false;
    while (!stopping) {
        // Its standard error joins its output: the log lines are read beside the frame lines. A
        // picture a minute, a folder for each game process.
        std::vector<std::string> arguments{"-c",
                                           "exec \"$0\" \"$@\" 2>&1",
                                           options.game,
                                           "--frame-log",
                                           "--fast",
                                           "--shots",
                                           "shots/game-" + std::to_string(tally.gameStarts() + 1),
                                           "--shot-every",
                                           "60"};
        arguments.insert(arguments.end(), options.gameArguments.begin(), options.gameArguments.end());
        ChildProcess game;
        if (!game.start("game", "/bin/sh", arguments, options.runFolder, settings,
                        ChildProcess::Streams::Output, error)) {
            tally.fault("the game did not start: " + error);
            break;
        }
        tally.gameStarted();
        for (const std::string& line : script.gameStarted())
            send(line);
        bool stopSent = false;
        bool testModeSeen = false;
        SoakHandOver handOver;
        const u64 framesAtStart = tally.frames();
        double lastOutput = secondsNow();
        int code = 0;
        for (;;) {
            if (game.poll(code))
                break;
            const bool stop = options.stopSignal != nullptr && *options.stopSignal != 0;
            if ((stop || tally.frames() >= totalFrames) && !stopSent && !script.inTestMode()) {
                kill(game.pid(), SIGTERM);
                stopSent = stopping = true;
            }
            if (!stopSent && secondsNow() - lastOutput > kSilentSeconds) {
                tally.fault(std::string("the game was silent for ") + std::to_string(int(kSilentSeconds)) +
                            " s (a hang?)" + (script.inTestMode() ? " in the test mode" : ""));
                game.stop(SIGTERM, ChildProcess::kStopWaitMs);
                stopSent = stopping = true;
            }
            std::vector<pollfd> fds;
            if (options.wakeFd >= 0)
                fds.push_back({options.wakeFd, POLLIN, 0});
            if (game.outputFd() >= 0)
                fds.push_back({game.outputFd(), POLLIN, 0});
            for (int fd : cabinet.outputs())
                fds.push_back({fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 200) < 0 && errno != EINTR)
                break;
            if (options.wakeFd >= 0) {
                char drain[64];
                while (read(options.wakeFd, drain, sizeof drain) > 0) {
                }
            }
            for (const std::string& name : cabinet.drain())
                tally.fault(name + " ended");
            std::vector<std::string> lines;
            if (!game.readLines(lines) && lines.empty()) {
                // Its output ended: it is ending.
                pollfd none{};
                ::poll(&none, 0, 20);
            }
            if (!lines.empty())
                lastOutput = secondsNow();
            for (const std::string& line : lines) {
                std::vector<std::string> sends;
                if (const std::optional<SoakFrame> frame = parseSoakFrame(line)) {
                    tally.frame(*frame);
                    if (frame->frame % 60 == 0)
                        if (const std::optional<SoakMemory> memory = readProcessMemory(game.pid()))
                            tally.memory(frame->frame, *memory);
                    if (log != nullptr && frame->frame % kFramesPerMinute == 0)
                        std::fprintf(log, "%s\n", line.c_str());
                    // A line a minute of game time, for the person watching a long soak.
                    if (tally.frames() % kFramesPerMinute == 0) {
                        const std::optional<SoakMemory> memory = readProcessMemory(game.pid());
                        std::printf(
                            "gamerun: soak: minute %llu in %.0f s: coins %u, credits %u, faults %u, bus "
                            "errors %u, game memory %s\n",
                            static_cast<unsigned long long>(tally.frames() / kFramesPerMinute),
                            secondsNow() - started, tally.coins(), tally.credits(), tally.faults(),
                            tally.busErrors(), memory ? mebibytes(memory->rssBytes).c_str() : "-");
                        std::fflush(stdout);
                    }
                    // A game that runs on after the test switch would hold the soak forever.
                    if (script.inTestMode() && !testModeSeen && !stopSent) {
                        const std::string late = handOver.frame(*frame, secondsNow());
                        if (!late.empty()) {
                            tally.fault(late);
                            kill(game.pid(), SIGTERM);
                            stopSent = stopping = true;
                        }
                    }
                    if (!stopSent && !script.inTestMode()) {
                        sends = script.onFrame(*frame, tally.frames());
                        if (script.inTestMode())
                            handOver.switchedOn(secondsNow());
                    }
                } else {
                    if (log != nullptr)
                        std::fprintf(log, "%s\n", line.c_str());
                    if (line.rfind("screen ", 0) == 0 && script.inTestMode()) {
                        if (!testModeSeen)
                            tally.testModeEntered();
                        testModeSeen = true;
                        sends = script.onTestModeScreen(line);
                    } else {
                        tally.gameLine(line);
                    }
                }
                for (const std::string& line : sends)
                    send(line);
            }
        }
        std::vector<std::string> rest;
        game.readLines(rest);
        for (const std::string& line : rest)
            if (!parseSoakFrame(line))
                tally.gameLine(line);
        const std::string gameResult = cabinet.ask("shell get GameResult");
        const std::string commands = cabinet.ask("shell commands");
        const bool testModeLeft = endedAfterTestMode(commands, shellCommandsBefore, stopSent, code);
        const std::string reason = gameEndReason(gameResult, stopSent, code, testModeLeft);
        const bool expected = (stopSent || (script.inTestMode() && testModeSeen)) && code == 0;
        if (log != nullptr)
            std::fprintf(log, "game ended: %s\n", reason.c_str());
        std::printf("gamerun: soak: the game ended after %llu frames of the soak: %s\n",
                    static_cast<unsigned long long>(tally.frames()), reason.c_str());
        std::fflush(stdout);
        tally.gameEnded(expected, gameResult, reason);
        tally.shellCommands(commands);
        shortEnds = expected || tally.frames() - framesAtStart >= kFramesPerMinute ? 0 : shortEnds + 1;
        if (shortEnds >= kShortEndsAllowed) {
            tally.fault("the soak gave up after " + std::to_string(shortEnds) +
                        " ends in a row within a minute of their start");
            stopping = true;
        }
        if (tally.frames() >= totalFrames || (options.stopSignal != nullptr && *options.stopSignal != 0))
            stopping = true;
        // The soak starts the game again after any end; after the test mode the shell would too.
        if (!stopping && testModeLeft) {
            std::printf("%s\n", restartLine(tally.gameStarts() + 1).c_str());
            std::fflush(stdout);
        }
        shellCommandsBefore = shellCommandCount(commands);
    }
    if (log != nullptr)
        std::fclose(log);
    for (const std::string& line :
         tally.summary(static_cast<double>(tally.frames()) / kFramesPerMinute, secondsNow() - started))
        std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    return tally.passed() ? 0 : 1;
}

} // namespace gamerun
