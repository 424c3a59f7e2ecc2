/*
 * Turns the process command line into the application's argument array and maps locale names to
 * language numbers. Parsing expands a leading response file, splits the text at blanks outside
 * quotes, then copies the pieces into C memory that freeArguments releases.
 */
#include "engine/app/shell/app_shell.h"

#include "engine/core/stream/dv_file.h"
#include "engine/core/text/text_encoding.h"
#include "port/sys/process.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// "@file rest": the file's first line followed directly by the rest of the line.
std::string expandResponseFile(const char* line) {
    const char* p = line + 1;
    if (*p == '"')
        ++p;
    const char* nameEnd = p;
    while (*nameEnd != 0 && !isBlank(*nameEnd))
        ++nameEnd;
    std::string name(p, nameEnd);
    if (!name.empty() && name.back() == '"')
        name.pop_back();
    const char* rest = nameEnd;

    // With a first line of -w 640 in args.txt, @args.txt -x becomes -w 640 -x: rest keeps its
    // leading blank, which separates the two parts. The buffer has room for the whole file, rest
    // and a terminator, so the copy fits wherever the cut falls.
    DvFile file(name.c_str(), DvFile::kModeRead); // a missing file is fatal
    u32 size = file.getSize();
    size_t restLength = std::strlen(rest);
    std::vector<char> buffer(size + restLength + 1, 0);
    u32 got = file.read(buffer.data(), size);
    buffer[got] = 0;
    // Cut at the first line end; a double-byte character is stepped over whole.
    char* q = buffer.data();
    while (*q != 0 && *q != '\r' && *q != '\n')
        q += (isShiftJisDoubleByteAt(q) && q[1] != 0) ? 2 : 1;
    std::memcpy(q, rest, restLength + 1);
    file.close();
    return std::string(buffer.data());
}

} // namespace

void sApp::parseCommandLine() {
    std::string whole = port::processCommandLine();
    const char* line = whole.c_str();
    while (isBlank(*line))
        ++line;
    std::string text = *line == '@' ? expandResponseFile(line) : std::string(line);

    std::vector<std::string> arguments;
    // open tells whether the last argument is still growing. Quotes stay in the text for now and
    // only stop blanks from splitting, so "a b" c gives two arguments, and "" gives an empty one.
    bool open = false;
    bool inQuotes = false;
    const char* s = text.c_str();
    while (*s != 0) {
        if (isShiftJisDoubleByteAt(s) && s[1] != 0) {
            if (!open)
                arguments.emplace_back();
            open = true;
            arguments.back().append(s, 2);
            s += 2;
            continue;
        }
        char c = *s++;
        if (c == '"') {
            inQuotes = !inQuotes;
            if (!open)
                arguments.emplace_back();
            open = true;
            arguments.back() += c;
        } else if (isBlank(c) && !inQuotes) {
            open = false;
        } else {
            if (!open)
                arguments.emplace_back();
            open = true;
            arguments.back() += c;
        }
    }

    // Also resets mArgumentCount to 0, which the loop below counts up from. The extra zeroed slot
    // keeps the array null-terminated.
    freeArguments();
    mpArguments = static_cast<char**>(std::calloc(arguments.size() + 1, sizeof(char*)));
    if (mpArguments == nullptr)
        return;
    for (const std::string& a : arguments) {
        std::string stripped = a;
        // Only a pair around the whole argument is removed: "a b" becomes a b, while -x="a b"
        // keeps its quotes.
        if (stripped.size() >= 2 && stripped.front() == '"' && stripped.back() == '"')
            stripped = stripped.substr(1, stripped.size() - 2);
        char* copy = static_cast<char*>(std::malloc(stripped.size() + 1));
        // A failed copy is skipped without advancing the count, so the array has no gaps.
        if (copy == nullptr)
            continue;
        std::memcpy(copy, stripped.c_str(), stripped.size() + 1);
        mpArguments[mArgumentCount++] = copy;
    }
}

void sApp::freeArguments() {
    if (mpArguments != nullptr) {
        for (u32 i = 0; i < mArgumentCount; ++i)
            std::free(mpArguments[i]);
        std::free(mpArguments);
    }
    mpArguments = nullptr;
    mArgumentCount = 0;
}

s32 languageNumberFromLocale(const char* locale) {
    if (locale == nullptr || locale[0] == 0)
        return 20;
    std::string name(locale);
    // Cuts off region, encoding and modifier: pt_BR.UTF-8 gives pt, hence 9. A null, empty or
    // unlisted locale gives 20.
    std::string language = name.substr(0, name.find_first_of("_.@"));
    for (char& c : language)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    struct Entry {
        const char* code;
        s32 number;
    };
    static const Entry kTable[] = {
        {"ja", 0},  {"en", 1},  {"fr", 2},  {"es", 3},  {"de", 4},  {"it", 5},  {"ko", 6},
        {"pt", 9},  {"ru", 10}, {"pl", 11}, {"nl", 12}, {"fi", 13}, {"sv", 14}, {"da", 15},
        {"no", 16}, {"nb", 16}, {"nn", 16}, {"cs", 17}, {"hu", 18}, {"sk", 19},
    };
    if (language == "zh") {
        // Traditional Chinese of Taiwan is 7, every other Chinese 8.
        size_t underscore = name.find('_');
        // Taken from the full name, since language has already lost it: zh_TW.UTF-8 gives TW and
        // 7, plain zh gives 8.
        std::string region = underscore == std::string::npos ? "" : name.substr(underscore + 1, 2);
        return region == "TW" || region == "tw" ? 7 : 8;
    }
    for (const Entry& e : kTable) {
        if (language == e.code)
            return e.number;
    }
    return 20;
}
