#pragma once

// A folder of the test's own under the system's temporary folder, removed with everything in it
// when the object goes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class TempFolder {
public:
    TempFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string templ = std::string(base && *base ? base : "/tmp") + "/dvfile-XXXXXX";
        if (!mkdtemp(templ.data()))
            ADD_FAILURE() << "cannot make a temporary folder";
        mPath = templ;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Linux form of a path inside the folder ("" for the folder itself).
    std::string path(const std::string& relative = "") const {
        return relative.empty() ? mPath : mPath + "/" + relative;
    }
    // The same path in the engine's form (backslashes).
    std::string enginePath(const std::string& relative = "") const {
        std::string p = path(relative);
        for (char& c : p) {
            if (c == '/')
                c = '\\';
        }
        return p;
    }
    void write(const std::string& relative, const std::string& bytes) const {
        std::filesystem::create_directories(std::filesystem::path(path(relative)).parent_path());
        std::ofstream out(path(relative), std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    void makeFolder(const std::string& relative) const {
        std::filesystem::create_directories(path(relative));
    }
    std::string read(const std::string& relative) const {
        std::ifstream in(path(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string mPath;
};
