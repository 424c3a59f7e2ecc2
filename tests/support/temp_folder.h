#pragma once

// A folder of the test's own under the system's temporary folder ($TMPDIR or /tmp), removed with
// everything in it when the object goes. The one temporary-folder fixture of the tree.
//
// A death test in the "threadsafe" style runs its test again in a child process up to the
// statement, and the child ends without running destructors: a folder the child made itself would
// be left behind. So each folder a test makes is published in the environment (the child inherits
// it), and the child takes the parent's folder of the same place in the test instead of a new one;
// the parent alone removes it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class TempFolder {
public:
    // `prefix` names the folder's purpose in the temporary folder, for a reader of /tmp.
    explicit TempFolder(const std::string& prefix = "dvtest") {
        const std::string key = publishedKey();
        const std::string test = currentTestName();
        if (!GTEST_FLAG_GET(internal_run_death_test).empty()) {
            const char* published = std::getenv(key.c_str());
            const std::string mark = test + "|";
            if (published && std::string(published).rfind(mark, 0) == 0) {
                mPath = published + mark.size();
                mAdopted = true;
                return;
            }
        }
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            ADD_FAILURE() << "cannot make a temporary folder from " << pattern;
            return;
        }
        mPath = pattern;
        if (GTEST_FLAG_GET(internal_run_death_test).empty())
            ::setenv(key.c_str(), (test + "|" + mPath).c_str(), 1);
    }
    ~TempFolder() {
        if (mPath.empty() || mAdopted)
            return;
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Linux form of a path inside the folder ("" for the folder itself).
    std::string path(const std::string& relative = "") const {
        return relative.empty() ? mPath : mPath + "/" + relative;
    }
    std::filesystem::path root() const { return mPath; }
    // The same path in the engine's form (backslashes): "/tmp/x/a/b" -> "\tmp\x\a\b". A relative
    // path may be written in either form.
    std::string enginePath(const std::string& relative = "") const {
        std::string p = path(relative);
        for (char& c : p) {
            if (c == '/')
                c = '\\';
        }
        return p;
    }
    // Writes `bytes` to a file inside the folder, making its parent folders; false on failure.
    bool write(const std::string& relative, const std::string& bytes) const {
        std::filesystem::path file = linuxPath(relative);
        std::error_code ignored;
        std::filesystem::create_directories(file.parent_path(), ignored);
        std::ofstream out(file, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return static_cast<bool>(out.flush());
    }
    void makeFolder(const std::string& relative) const {
        std::filesystem::create_directories(linuxPath(relative));
    }
    // The whole content of a file inside the folder ("" when it cannot be read).
    std::string read(const std::string& relative) const {
        std::ifstream in(linuxPath(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool exists(const std::string& relative) const {
        std::error_code ignored;
        return std::filesystem::exists(linuxPath(relative), ignored);
    }

private:
    static std::string currentTestName() {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        return info ? std::string(info->test_suite_name()) + "." + info->name() : std::string();
    }
    // The environment name of this folder: the how-many-th the running test makes.
    static std::string publishedKey() {
        static std::string test;
        static unsigned count = 0;
        const std::string now = currentTestName();
        if (now != test) {
            test = now;
            count = 0;
        }
        return "DVTEST_FOLDER_" + std::to_string(count++);
    }

    std::string linuxPath(const std::string& relative) const {
        std::string p = path(relative);
        for (char& c : p) {
            if (c == '\\')
                c = '/';
        }
        return p;
    }

    std::string mPath;
    bool mAdopted = false;
};
