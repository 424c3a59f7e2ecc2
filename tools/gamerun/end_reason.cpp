#include "tools/gamerun/end_reason.h"

#include "tools/common/text_fields.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace gamerun {

namespace {
// The game's exit code when its data on disk is damaged and stays so.
constexpr int kGameExitDamagedData = 3;
} // namespace

namespace {

// The GameResult the shell holds; false when the answer has none.
bool shellGameResult(const std::string& gameResult, s64& result) {
    const std::vector<std::string> fields = tools::splitFields(gameResult);
    return fields.size() == 3 && fields[0] == "value" && fields[1] == "GameResult" &&
           tools::parseInteger(fields[2], INT32_MIN, INT32_MAX, result);
}

constexpr s64 kResultIoFailure = -3;

} // namespace

std::string gameEndReason(const std::string& gameResult, bool stopped, int exitCode, bool testModeLeft,
                          int endSignal) {
    const std::string code = " (exit code " + std::to_string(exitCode) + ")";
    if (stopped)
        return "the game was asked to stop" + code;
    if (endSignal != 0) {
        const char* name = strsignal(endSignal);
        return "the game was killed by signal " + std::to_string(endSignal) +
               (name != nullptr ? std::string(" (") + name + ")" : std::string()) + code;
    }
    const std::vector<std::string> fields = tools::splitFields(gameResult);
    s64 result = 0;
    if (!shellGameResult(gameResult, result)) {
        if (exitCode == kGameExitDamagedData)
            return "the game's data is damaged (the game's log names the file and the fault)" + code;
        return "the game ended by itself without a result for the shell" + code;
    }
    const std::string written = " (GameResult " + fields[2] + ", exit code " + std::to_string(exitCode) + ")";
    switch (result) {
    case 0:
        return (testModeLeft ? "the test mode was left" : "player 1 handed the cabinet back") + written;
    case 2:
        return "player 2 handed the cabinet back" + written;
    case -2:
        return "a coin mechanism reported a fault" + written;
    case kResultIoFailure:
        return "the I/O failed: the I/O board or the card-reader bus (the game's log says which)" + written;
    default:
        return "the test mode was left" + written;
    }
}

int runExitCode(const std::string& gameResult, bool stopped, int exitCode) {
    s64 result = 0;
    if (!stopped && exitCode == 0 && shellGameResult(gameResult, result) && result == kResultIoFailure)
        return kExitIoFailure;
    return exitCode;
}

namespace {

// The shell's command bytes: a test-mode entry is 12 plus its argument (12 or 13), a leave 14.
constexpr s64 kTestModeEnter = 12;
constexpr s64 kTestModeEnterLast = 13;
constexpr s64 kTestModeLeave = 14;

bool parseShellCommands(const std::string& answer, std::vector<s64>& bytes) {
    const std::vector<std::string> fields = tools::splitFields(answer);
    if (fields.empty() || fields[0] != "commands")
        return false;
    bytes.clear();
    for (size_t i = 1; i < fields.size(); ++i) {
        s64 byte = 0;
        if (!tools::parseInteger(fields[i], 0, 255, byte))
            return false;
        bytes.push_back(byte);
    }
    return true;
}

} // namespace

size_t shellCommandCount(const std::string& commands) {
    std::vector<s64> bytes;
    return parseShellCommands(commands, bytes) ? bytes.size() : 0;
}

namespace {

// 1: this game's last entry was left; 0: it is still open; -1: no entry (or a bad answer).
int lastEntryState(const std::string& commands, size_t from) {
    std::vector<s64> bytes;
    if (!parseShellCommands(commands, bytes))
        return -1;
    int state = -1;
    for (size_t i = from; i < bytes.size(); ++i) {
        if (bytes[i] >= kTestModeEnter && bytes[i] <= kTestModeEnterLast)
            state = 0;
        else if (bytes[i] == kTestModeLeave && state == 0)
            state = 1;
    }
    return state;
}

} // namespace

bool endedAfterTestMode(const std::string& commands, size_t from, bool stopped, int exitCode) {
    return !stopped && exitCode == 0 && lastEntryState(commands, from) == 1;
}

std::string restartLine(u32 gameStart) {
    return "gamerun: the test mode was left: the game is started again (start " + std::to_string(gameStart) +
           ")";
}

} // namespace gamerun
