#pragma once

// Building a table through its resource: what the resource's refusals log becomes the error, and
// what it saves the output.

#include "tools/soundpack/pack_lines.h"

#include "port/sys/log.h"

#include <mutex>

class cResource;

namespace soundpack {

struct LogLines {
    std::mutex mutex;
    std::string text;
    static void keep(port::LogLevel, const char* category, const char* line, void* user) {
        auto* self = static_cast<LogLines*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->text += std::string(self->text.empty() ? "" : "; ") + category + ": " + line;
    }
};

class ScopedLogLines {
public:
    ScopedLogLines() { port::setLogSink(&LogLines::keep, &mLines); }
    ~ScopedLogLines() { port::setLogSink(nullptr, nullptr); }
    std::string text() {
        std::lock_guard<std::mutex> lock(mLines.mutex);
        return mLines.text;
    }

private:
    LogLines mLines;
};

// The bytes `resource` saves once built; false (the resource's log lines as the reason) when it
// was not.
bool savedInto(cResource& resource, bool built, ScopedLogLines& log, const std::string& textName,
               std::string& out, LineError& error);

// The bytes the resource saves after loading `image`; false with its log lines as the reason.
bool loadedAndSaved(cResource& resource, std::string& image, const std::string& textName, std::string& out,
                    LineError& error);

// Little-endian words of an image written field by field.
void putPackWord(std::string& out, u32 v);
void putPackReal(std::string& out, f32 f);

} // namespace soundpack
