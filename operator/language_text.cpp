#include "operator/language_text.h"

#include "port/sys/file.h"
#include "port/sys/filesystem.h"
#include "port/sys/log.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

constexpr const char* kLanguageLog = "testmode";
constexpr std::string_view kCategoryStart = "[CATEGORY_START]";
constexpr std::string_view kNameStart = "[tag:";

} // namespace

LanguageTextTable& LanguageTextTable::table() {
    static LanguageTextTable instance;
    return instance;
}

void LanguageTextTable::clear() {
    mCategories.clear();
    mBuffer.clear();
}

std::string LanguageTextTable::parse(std::vector<char> bytes) {
    clear();
    const size_t size = bytes.size();
    mBuffer = std::move(bytes);
    mBuffer.push_back('\0');
    char* const start = mBuffer.data();
    // The data ends at the first NUL at the latest: a line never reaches past it.
    char* const end = start + std::strlen(start);
    // The file is lines of text, each with its line end: where it is not, say so.
    char fault[160] = "";
    if (size == 0)
        std::snprintf(fault, sizeof fault, "is empty");
    else if (static_cast<size_t>(end - start) < size)
        std::snprintf(fault, sizeof fault, "holds a NUL byte at byte %zu of %zu: no text after it is read",
                      static_cast<size_t>(end - start), size);
    else if (end[-1] != '\n')
        std::snprintf(fault, sizeof fault, "ends inside a line, without its line end: cut short?");
    size_t lineNumber = 0;
    char* at = start;
    for (;;) {
        char* newline = static_cast<char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
        if (newline != nullptr) {
            *newline = '\0';
            if (newline > start && newline[-1] == '\r')
                newline[-1] = '\0';
        }
        const std::string_view text(at);
        ++lineNumber;
        if (text.starts_with(kCategoryStart)) {
            if (mCategories.size() == static_cast<size_t>(kMaxCategories))
                break;
            Category category;
            const size_t nameAt = text.find(kNameStart);
            if (nameAt != std::string_view::npos) {
                char* name = at + nameAt + kNameStart.size();
                char* close = std::strchr(name, ']');
                if (close != nullptr) {
                    *close = '\0';
                    category.name = name;
                }
            }
            if (category.name == nullptr && fault[0] == '\0')
                std::snprintf(fault, sizeof fault, "has a category line without a [tag:NAME] at line %zu",
                              lineNumber);
            mCategories.push_back(std::move(category));
        } else if (!mCategories.empty() && mCategories.back().lines.size() < static_cast<size_t>(kMaxLines)) {
            mCategories.back().lines.push_back(at);
        }
        if (newline == nullptr)
            break;
        at = newline + 1;
        if (at >= end) // the file ends with its newline: no further line
            break;
    }
    if (fault[0] == '\0' && mCategories.empty())
        std::snprintf(fault, sizeof fault, "has no category line: no texts");
    return fault;
}

s32 LanguageTextTable::categoryIndex(const char* name) const {
    if (name == nullptr)
        return -1;
    for (size_t i = 0; i < mCategories.size(); ++i) {
        if (mCategories[i].name != nullptr && std::strcmp(mCategories[i].name, name) == 0)
            return static_cast<s32>(i);
    }
    return -1;
}

const char* const* LanguageTextTable::categoryLines(s32 category, s32* count) const {
    if (category < 0 || category >= categoryCount())
        return nullptr;
    const Category& c = mCategories[static_cast<size_t>(category)];
    if (count != nullptr)
        *count = static_cast<s32>(c.lines.size());
    static const char* const kNoLines[1] = {""};
    return c.lines.empty() ? kNoLines : c.lines.data();
}

const char* const* LanguageTextTable::linesByName(const char* name, s32* count) const {
    return categoryLines(categoryIndex(name), count);
}

s32 LanguageTextTable::lineIndex(s32 category, const char* text) const {
    if (category < 0 || category >= categoryCount() || text == nullptr)
        return -1;
    const Category& c = mCategories[static_cast<size_t>(category)];
    for (size_t i = 0; i < c.lines.size(); ++i) {
        if (std::strcmp(c.lines[i], text) == 0)
            return static_cast<s32>(i);
    }
    return -1;
}

s32 LanguageTextTable::lineIndexByName(const char* name, const char* text) const {
    return lineIndex(categoryIndex(name), text);
}

const char* LanguageTextTable::line(s32 category, s32 index) const {
    if (category < 0 || category >= categoryCount())
        return "";
    const Category& c = mCategories[static_cast<size_t>(category)];
    if (index < 0 || static_cast<size_t>(index) >= c.lines.size())
        return "";
    return c.lines[static_cast<size_t>(index)];
}

s32 LanguageTextTable::lineCount(s32 category) const {
    if (category < 0 || category >= categoryCount())
        return 0;
    return static_cast<s32>(mCategories[static_cast<size_t>(category)].lines.size());
}

LanguageFileLoader::LanguageFileLoader(const char* enginePath, LanguageTextTable& table)
    : mPath(enginePath), mTable(table) {}

LanguageFileLoader::~LanguageFileLoader() = default;

void LanguageFileLoader::onRead(void* user, u32 error, u32 bytesRead) {
    auto* self = static_cast<LanguageFileLoader*>(user);
    self->mError = error;
    self->mBytesRead = bytesRead;
    self->mReadDone = true;
}

bool LanguageFileLoader::poll() {
    if (mDone)
        return true;
    if (!mStarted) {
        mStarted = true;
        port::FileOpenOptions options;
        options.sharing = port::FileSharing::None;
        options.backgroundReads = true;
        mpFile = port::openFile(mPath, options);
        u64 size = 0;
        if (mpFile == nullptr || !mpFile->getSize(&size) || size > 64u * 1024 * 1024) {
            PORT_LOG_WARNING(kLanguageLog, "%s: the language file cannot be read; no texts",
                             port::hostPath(mPath).c_str());
            mpFile.reset();
            mTable.clear();
            mDone = true;
            return true;
        }
        mBytes.resize(static_cast<size_t>(size));
        if (size == 0) {
            mReadDone = true;
        } else if (!mpFile->readAsync(0, mBytes.data(), static_cast<u32>(size), &LanguageFileLoader::onRead,
                                      this)) {
            PORT_LOG_WARNING(kLanguageLog, "%s: the language file cannot be read; no texts",
                             port::hostPath(mPath).c_str());
            mpFile.reset();
            mTable.clear();
            mDone = true;
            return true;
        }
        return false;
    }
    if (!mReadDone)
        port::sleepAlertable(0);
    if (!mReadDone)
        return false;
    mpFile.reset();
    if (mError != 0) {
        PORT_LOG_WARNING(kLanguageLog, "%s: reading the language file failed (%u); no texts",
                         port::hostPath(mPath).c_str(), mError);
        mTable.clear();
    } else {
        // Only what was read: a file cut short while reading is parsed as far as it came.
        mBytes.resize(std::min<size_t>(mBytes.size(), mBytesRead));
        if (const std::string fault = mTable.parse(std::move(mBytes)); !fault.empty())
            PORT_LOG_WARNING(kLanguageLog, "%s: the language file %s", port::hostPath(mPath).c_str(),
                             fault.c_str());
    }
    mDone = true;
    return false; // the next poll answers true
}

bool loadLanguageFileAsync() {
    static LanguageFileLoader loader(kLanguageFilePath, LanguageTextTable::table());
    return loader.poll();
}
