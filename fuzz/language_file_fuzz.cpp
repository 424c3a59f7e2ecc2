// The test mode's language file on untrusted bytes: the parse, then every lookup the screens make,
// over every category and line the parse produced.

#include "operator/language_text.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LanguageTextTable table;
    table.parse(std::vector<char>(data, data + size));
    if (table.categoryCount() > LanguageTextTable::kMaxCategories)
        std::abort();
    for (s32 c = 0; c < table.categoryCount(); ++c) {
        s32 count = -1;
        const char* const* lines = table.categoryLines(c, &count);
        if (lines == nullptr || count < 0 || count > LanguageTextTable::kMaxLines)
            std::abort();
        for (s32 i = 0; i < count; ++i) {
            const char* line = table.line(c, i);
            if (line != lines[i] || std::strchr(line, '\n') != nullptr)
                std::abort();
            if (table.lineIndex(c, line) > i)
                std::abort(); // the first equal line comes at or before this one
        }
        if (table.line(c, count)[0] != '\0')
            std::abort();
    }
    table.lineIndexByName("EXPLANE", "[tag:SELECTION]");
    table.linesByName("MAIN_ITEM_NETWORK", nullptr);
    return 0;
}
