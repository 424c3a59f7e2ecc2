#include "port/sys/code_page.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace port {
namespace {

const char* iconvName(CodePage page) {
    switch (page) {
    case CodePage::System:
        return "CP932";
    case CodePage::Utf8:
        return "UTF-8";
    case CodePage::Utf16Le:
        return "UTF-16LE";
    }
    return "UTF-8";
}

size_t unitBytes(CodePage page) {
    return page == CodePage::Utf16Le ? 2 : 1;
}

class Converter {
public:
    Converter(const char* to, const char* from) : mHandle(iconv_open(to, from)) {}
    ~Converter() {
        if (valid())
            iconv_close(mHandle);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool valid() const { return mHandle != reinterpret_cast<iconv_t>(-1); }

    // Converts all of `in`, stepping over `skip` bytes at each sequence it cannot take. False when
    // the output would pass `limitBytes`.
    bool run(std::string_view in, size_t skip, size_t limitBytes, std::string& out) {
        char* source = const_cast<char*>(in.data());
        size_t sourceLeft = in.size();
        char buffer[4096];
        while (sourceLeft > 0) {
            char* target = buffer;
            size_t targetLeft = sizeof(buffer);
            size_t done = iconv(mHandle, &source, &sourceLeft, &target, &targetLeft);
            out.append(buffer, static_cast<size_t>(target - buffer));
            if (out.size() > limitBytes)
                return false;
            if (done != static_cast<size_t>(-1))
                continue;
            if (errno == E2BIG)
                continue;
            // EILSEQ or an incomplete sequence at the end: that much is lost.
            size_t step = skip < sourceLeft ? skip : sourceLeft;
            source += step;
            sourceLeft -= step;
            iconv(mHandle, nullptr, nullptr, nullptr, nullptr);
        }
        return true;
    }

private:
    iconv_t mHandle;
};

} // namespace

bool convertText(CodePage from, CodePage to, std::string_view text, std::string& out) {
    out.clear();
    const size_t limitBytes = (kCodePageResultLimit - 1) * unitBytes(to);
    // Through UTF-32, so a character the target lacks is dropped whole, however long its source.
    Converter toWide("UTF-32LE", iconvName(from));
    Converter fromWide(iconvName(to), "UTF-32LE");
    if (!toWide.valid() || !fromWide.valid())
        return false;
    std::string wide;
    if (!toWide.run(text, unitBytes(from), limitBytes * 4, wide) || !fromWide.run(wide, 4, limitBytes, out)) {
        out.clear();
        return false;
    }
    return true;
}

} // namespace port
