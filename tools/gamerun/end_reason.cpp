#include "tools/gamerun/end_reason.h"

#include "tools/common/text_fields.h"

#include <cstdint>
#include <vector>

namespace gamerun {

std::string gameEndReason(const std::string& gameResult, bool stopped, int exitCode) {
    const std::string code = " (exit code " + std::to_string(exitCode) + ")";
    if (stopped)
        return "the game was asked to stop" + code;
    const std::vector<std::string> fields = tools::splitFields(gameResult);
    s64 result = 0;
    if (fields.size() != 3 || fields[0] != "value" || fields[1] != "GameResult" ||
        !tools::parseInteger(fields[2], INT32_MIN, INT32_MAX, result))
        return "the game ended by itself without a result for the shell" + code;
    const std::string written = " (GameResult " + fields[2] + ", exit code " + std::to_string(exitCode) + ")";
    switch (result) {
    case 0:
        return "player 1 handed the cabinet back, or the test mode was left" + written;
    case 2:
        return "player 2 handed the cabinet back" + written;
    case -2:
        return "a coin mechanism reported a fault" + written;
    case -3:
        return "the I/O failed: the I/O board or the card-reader bus (the game's log says which)" + written;
    default:
        return "the test mode was left" + written;
    }
}

} // namespace gamerun
