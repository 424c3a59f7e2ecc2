#pragma once

// Takes every log message for its life, instead of standard error, and puts the default sink back
// when it goes, also when an assertion ends the test early. Each message is kept as one line
// "category: text". One capture at a time: the log has a single sink.

#include "port/sys/log.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class LogCapture {
public:
    LogCapture() { port::setLogSink(&keep, this); }
    // The log calls its sink under its own lock, so once the default is back no worker thread is
    // still inside keep() with this object.
    ~LogCapture() { port::setLogSink(nullptr, nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // A copy: worker threads may still be adding lines.
    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> lock(mMutex);
        return mLines;
    }
    bool contains(const std::string& text) const { return count(text) != 0; }
    // The lines that contain `text`.
    size_t count(const std::string& text) const {
        std::lock_guard<std::mutex> lock(mMutex);
        size_t n = 0;
        for (const std::string& line : mLines)
            n += line.find(text) != std::string::npos;
        return n;
    }

private:
    static void keep(port::LogLevel, const char* category, const char* text, void* user) {
        auto* self = static_cast<LogCapture*>(user);
        std::string line = std::string(category) + ": " + text;
        std::lock_guard<std::mutex> lock(self->mMutex);
        self->mLines.push_back(std::move(line));
    }

    // Guards mLines: the sink runs on whichever thread logs, the queries on the test's thread.
    mutable std::mutex mMutex;
    std::vector<std::string> mLines;
};
