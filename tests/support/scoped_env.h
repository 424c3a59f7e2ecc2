#pragma once

// Sets (or unsets) one environment variable for the life of the object and puts back what was
// there before, also when an assertion ends the test early.

#include <cstdlib>
#include <optional>
#include <string>

class ScopedEnv {
public:
    // Sets `name` to `value`.
    ScopedEnv(std::string name, const std::string& value) : mName(std::move(name)) {
        remember();
        ::setenv(mName.c_str(), value.c_str(), 1);
    }
    // Unsets `name`.
    explicit ScopedEnv(std::string name) : mName(std::move(name)) {
        remember();
        ::unsetenv(mName.c_str());
    }
    ~ScopedEnv() {
        if (mPrevious)
            ::setenv(mName.c_str(), mPrevious->c_str(), 1);
        else
            ::unsetenv(mName.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    // Changes the value again; the destructor still puts back the value from before construction.
    void set(const std::string& value) const { ::setenv(mName.c_str(), value.c_str(), 1); }
    void unset() const { ::unsetenv(mName.c_str()); }

private:
    void remember() {
        if (const char* old = std::getenv(mName.c_str()))
            mPrevious = old;
    }

    std::string mName;
    std::optional<std::string> mPrevious;
};
