#pragma once

// Gives the test a runtime folder of its own (PLATFORM_RUNTIME_DIR), so tests of shared objects
// run in parallel without meeting; the setting is put back and the folder goes with everything in
// it when the object goes.

#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

#include <string>

class ScopedRuntimeFolder {
public:
    // `suffix` puts the runtime folder that far below the temporary one ("a/b": two levels).
    explicit ScopedRuntimeFolder(const std::string& suffix = "")
        : mFolder("ipc"), mPath(mFolder.path(suffix)), mSetting("PLATFORM_RUNTIME_DIR", mPath) {
        if (!suffix.empty())
            mFolder.makeFolder(suffix);
    }

    const std::string& path() const { return mPath; }

private:
    TempFolder mFolder;
    std::string mPath;
    ScopedEnv mSetting; // declared last: the setting is put back before the folder goes
};
