#pragma once

#include "port/sys/types.h"

#include <memory>
#include <string>
#include <vector>

namespace port {
class File;
}

// The test mode's texts: Shift-JIS lines of the language file in named categories. A line
// "[CATEGORY_START]...[tag:NAME]..." opens category NAME; the lines after it, up to the next
// category line, are its lines from 0. Lookups are exact byte comparisons.
class LanguageTextTable {
public:
    static constexpr s32 kMaxCategories = 128;
    static constexpr s32 kMaxLines = 277;

    // The one table of the program.
    static LanguageTextTable& table();

    // Replaces the table with the categories of `bytes` (the bytes read, no terminator needed).
    // Lines past the 277th of a category are dropped; parsing ends at a 129th category. Returns
    // the first sign of damage ("" for none): empty, a NUL byte, a last line without its line end,
    // a category without a name, or no category at all. What could be read is kept all the same.
    std::string parse(std::vector<char> bytes);
    void clear();

    s32 categoryCount() const { return static_cast<s32>(mCategories.size()); }
    // The first category of that name, or -1.
    s32 categoryIndex(const char* name) const;
    // The category's lines and their count; null (count unchanged) for an index out of range.
    const char* const* categoryLines(s32 category, s32* count) const;
    const char* const* linesByName(const char* name, s32* count) const;
    // The first line of the category equal to `text`, or -1.
    s32 lineIndex(s32 category, const char* text) const;
    s32 lineIndexByName(const char* name, const char* text) const;
    // A line's text; "" for a missing category or line.
    const char* line(s32 category, s32 index) const;
    const char* lineByName(const char* name, s32 index) const { return line(categoryIndex(name), index); }
    s32 lineCount(s32 category) const;

private:
    struct Category {
        const char* name = nullptr; // null: a category without a name, never found
        std::vector<const char*> lines;
    };
    std::vector<char> mBuffer; // the file and a NUL; every line and name points into it
    std::vector<Category> mCategories;
};

// Reads the language file in the background and parses it into a table. One poll at a time from
// the thread that made it: the read runs on the file port's worker and completes inside poll.
class LanguageFileLoader {
public:
    // `enginePath` in the engine's form.
    LanguageFileLoader(const char* enginePath, LanguageTextTable& table);
    ~LanguageFileLoader();
    // True once loading is over: parsed, or failed with the table empty (one log line).
    bool poll();

private:
    static void onRead(void* user, u32 error, u32 bytesRead);

    const char* mPath;
    LanguageTextTable& mTable;
    std::unique_ptr<port::File> mpFile;
    std::vector<char> mBytes;
    bool mStarted = false;
    bool mReadDone = false;
    bool mDone = false;
    u32 mError = 0;
    u32 mBytesRead = 0;
};

inline constexpr const char* kLanguageFilePath = "TestModeLaungage\\Laungage_jpn_sjis.txt";

// One poll of the program's loader over LanguageTextTable::table(); true when loading is over.
bool loadLanguageFileAsync();
