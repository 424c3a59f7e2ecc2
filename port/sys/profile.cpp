#include "port/sys/profile.h"

#include "port/sys/ascii_case.h"
#include "port/sys/filesystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace port {
namespace {

// Serialises the profile calls of the process, so two writers never lose each other's change.
std::mutex gProfileMutex;
std::atomic<u32> gTemporaryCounter{0};

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

enum class LineKind { Other, Section, Key };

// One line of the file, kept byte for byte (with its line ending) so a rewrite changes nothing else.
struct Line {
    std::string text; // without the line ending
    std::string ending;
    LineKind kind = LineKind::Other;
    std::string_view name;  // section or key name, into text
    std::string_view value; // key lines: the value as read
    size_t valueStart = 0;  // key lines: where the value begins (after '=' and blanks)
};

void classify(Line& line) {
    std::string_view rest = trim(line.text);
    if (rest.empty() || rest.front() == ';')
        return;
    if (rest.front() == '[') {
        rest.remove_prefix(1);
        size_t close = rest.find(']');
        line.kind = LineKind::Section;
        line.name = trim(rest.substr(0, close));
        return;
    }
    size_t equals = line.text.find('=');
    if (equals == std::string::npos)
        return;
    line.kind = LineKind::Key;
    line.name = trim(std::string_view(line.text).substr(0, equals));
    line.valueStart = equals + 1;
    while (line.valueStart < line.text.size() && isBlank(line.text[line.valueStart]))
        ++line.valueStart;
    std::string_view value = trim(std::string_view(line.text).substr(equals + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    line.value = value;
}

// Lines must not move once classified: the views point into their text.
std::vector<Line> splitLines(const std::string& content) {
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < content.size()) {
        size_t end = content.find('\n', pos);
        Line line;
        if (end == std::string::npos) {
            line.text = content.substr(pos);
            pos = content.size();
        } else {
            size_t textEnd = (end > pos && content[end - 1] == '\r') ? end - 1 : end;
            line.text = content.substr(pos, textEnd - pos);
            line.ending = content.substr(textEnd, end + 1 - textEnd);
            pos = end + 1;
        }
        lines.push_back(std::move(line));
    }
    for (Line& line : lines)
        classify(line);
    return lines;
}

// The lines [begin, end) of the first section named `section`; begin is the header's index.
// False when the file has no such section.
bool findSection(const std::vector<Line>& lines, std::string_view section, size_t& begin, size_t& end) {
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind != LineKind::Section || !port::equalNoCase(lines[i].name, section))
            continue;
        begin = i;
        end = i + 1;
        while (end < lines.size() && lines[end].kind != LineKind::Section)
            ++end;
        return true;
    }
    return false;
}

// The index of the first line of key `key` in [begin + 1, end), or end.
size_t findKey(const std::vector<Line>& lines, size_t begin, size_t end, std::string_view key) {
    for (size_t i = begin + 1; i < end; ++i)
        if (lines[i].kind == LineKind::Key && port::equalNoCase(lines[i].name, key))
            return i;
    return end;
}

enum class ReadResult { Ok, Missing, Failed };

ReadResult readWholeFile(const std::string& path, std::string& content) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? ReadResult::Missing : ReadResult::Failed;
    content.clear();
    char chunk[4096];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            close(fd);
            return ReadResult::Failed;
        }
        if (n == 0)
            break;
        content.append(chunk, static_cast<size_t>(n));
    }
    close(fd);
    return ReadResult::Ok;
}

bool writeAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes `content` to a new file beside `path` and renames it over `path`.
bool replaceFile(const std::string& path, const std::string& content) {
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = path + ".tmp" + std::to_string(getpid()) + "." +
                    std::to_string(gTemporaryCounter.fetch_add(1, std::memory_order_relaxed));
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;

    struct stat original;
    if (stat(path.c_str(), &original) == 0)
        fchmod(fd, original.st_mode & 07777);

    bool ok = writeAll(fd, content) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }

    // Make the rename itself durable.
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

u32 copyCut(std::string_view text, char* buffer, u32 bufferSize) {
    if (!buffer || bufferSize == 0)
        return 0;
    // The caller gets a C string: a NUL in a value ends it, and the length says so.
    text = text.substr(0, text.find('\0'));
    size_t n = text.size() < bufferSize - 1 ? text.size() : bufferSize - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<u32>(n);
}

bool hasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

} // namespace

u32 readProfileString(const char* path, const char* section, const char* key, const char* defaultValue,
                      char* buffer, u32 bufferSize) {
    std::string_view fallback = defaultValue ? defaultValue : "";
    if (!path || !section || !key)
        return copyCut(fallback, buffer, bufferSize);

    std::lock_guard<std::mutex> lock(gProfileMutex);
    std::string host;
    std::string content;
    if (!resolvePath(path, host) || readWholeFile(host, content) != ReadResult::Ok)
        return copyCut(fallback, buffer, bufferSize);
    std::vector<Line> lines = splitLines(content);
    size_t begin, end;
    // The file's names are read without the blanks around them: so are the caller's.
    if (!findSection(lines, trim(section), begin, end))
        return copyCut(fallback, buffer, bufferSize);
    size_t at = findKey(lines, begin, end, trim(key));
    if (at == end)
        return copyCut(fallback, buffer, bufferSize);
    return copyCut(lines[at].value, buffer, bufferSize);
}

bool writeProfileString(const char* path, const char* section, const char* key, const char* value) {
    if (!path || !*path || !section || !key)
        return false;
    std::string_view keyName = key;
    std::string_view trimmedKey = trim(keyName);
    // A blank section or key name is no name a reader asks for by: refused, not written.
    if (trim(section).empty() || trimmedKey.empty() || hasLineBreak(section) || std::strchr(section, ']') ||
        hasLineBreak(keyName) || keyName.find('=') != std::string_view::npos ||
        (!trimmedKey.empty() && (trimmedKey.front() == '[' || trimmedKey.front() == ';')) ||
        (value && hasLineBreak(value)))
        return false;

    std::lock_guard<std::mutex> lock(gProfileMutex);
    // An existing file is found without regard to case; a missing one is made as named.
    std::string host;
    if (!resolvePath(path, host))
        return false;
    std::string content;
    ReadResult read = readWholeFile(host, content);
    if (read == ReadResult::Failed)
        return false; // never replace a file we could not read
    std::vector<Line> lines = splitLines(content);

    std::string newline = "\r\n";
    if (!lines.empty() && !lines.front().ending.empty())
        newline = lines.front().ending;

    size_t begin, end;
    // Found, and written, by the names as the file's lines give them: without the blanks around.
    const std::string_view sectionName = trim(section);
    keyName = trimmedKey;
    bool haveSection = findSection(lines, sectionName, begin, end);
    size_t at = haveSection ? findKey(lines, begin, end, keyName) : 0;
    bool haveKey = haveSection && at != end;

    if (!value && !haveKey)
        return true; // nothing to remove

    std::string result;
    result.reserve(content.size() + keyName.size() + (value ? std::strlen(value) : 0) + 16);
    auto keyLine = [&] { return std::string(keyName) + "=" + value + newline; };

    if (haveKey) {
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i != at) {
                result += lines[i].text;
                result += lines[i].ending;
            } else if (value) {
                // Keep the key as the file spells it; only the value changes.
                result.append(lines[i].text, 0, lines[i].valueStart);
                result += value;
                result += lines[i].ending;
            }
        }
    } else if (haveSection) {
        // After the section's last key, or its header when it has none.
        size_t after = begin;
        for (size_t i = begin + 1; i < end; ++i)
            if (lines[i].kind == LineKind::Key)
                after = i;
        for (size_t i = 0; i < lines.size(); ++i) {
            result += lines[i].text;
            result += lines[i].ending;
            if (i == after) {
                if (lines[i].ending.empty())
                    result += newline; // the file's last line had no line break
                result += keyLine();
            }
        }
    } else {
        result = content;
        if (!lines.empty() && lines.back().ending.empty())
            result += newline;
        result += "[";
        result += sectionName;
        result += "]";
        result += newline;
        result += keyLine();
    }

    if (read == ReadResult::Ok && result == content)
        return true;
    return replaceFile(host, result);
}

} // namespace port
