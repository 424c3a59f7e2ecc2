/*
 * Collects restart data in one process-wide record and acts on it at the end of the run. Start-up
 * fills the saved arguments and directory, and a request adds the arguments for the new instance.
 * restartProgram then either starts that instance or frees the copies.
 */
#include "engine/app/shell/self_restart.h"

#include "port/sys/log.h"
#include "port/sys/process.h"

namespace {

struct RestartState {
    std::vector<std::string> savedArguments;
    std::string savedWorkingDirectory;
    bool requested = false;
    void (*callbacks[4])() = {};
    u32 callbackCount = 0;
    std::vector<std::string> restartArguments;
    std::string program;
};

RestartState& state() {
    static RestartState s;
    return s;
}

} // namespace

void saveRestartArguments(u32 count, char* const* arguments, const char* workingDirectory) {
    RestartState& s = state();
    s.savedArguments.clear();
    for (u32 i = 0; i < count; ++i) {
        // Null entries are skipped, so the saved list can be shorter than count.
        if (arguments != nullptr && arguments[i] != nullptr)
            s.savedArguments.emplace_back(arguments[i]);
    }
    s.savedWorkingDirectory = workingDirectory ? workingDirectory : "";
}

void requestRestart(const std::vector<std::string>& arguments) {
    // A later request replaces the arguments of an earlier one.
    state().requested = true;
    state().restartArguments = arguments;
}

bool isRestartRequested() {
    return state().requested;
}

bool addPreRestartCallback(void (*callback)()) {
    RestartState& s = state();
    // Checking before the store keeps the index in 0 to 3. A callback added twice is stored, and
    // runs, twice.
    if (s.callbackCount >= 4 || callback == nullptr)
        return false;
    s.callbacks[s.callbackCount++] = callback;
    return true;
}

void setRestartProgram(const std::string& enginePath) {
    state().program = enginePath;
}

const std::vector<std::string>& savedRestartArguments() {
    return state().savedArguments;
}
const std::string& savedWorkingDirectory() {
    return state().savedWorkingDirectory;
}

void restartProgram() {
    RestartState& s = state();
    if (s.requested) {
        for (u32 i = 0; i < s.callbackCount; ++i)
            s.callbacks[i]();
        std::string program = s.program.empty() ? port::ownProgramPath() : s.program;
        // The new instance gets the requested arguments, not the saved ones; only the directory
        // comes from start-up.
        if (port::startProcess(program, s.restartArguments, s.savedWorkingDirectory) == 0)
            PORT_LOG_ERROR("app", "cannot start %s again", program.c_str());
        port::exitProcessNow(0);
    }
    s.restartArguments.clear();
    s.savedArguments.clear();
    s.savedWorkingDirectory.clear();
}
