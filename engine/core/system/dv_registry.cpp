#include "engine/core/system/dv_registry.h"

#include "engine/core/stream/path.h"
#include "port/sys/filesystem.h"
#include "port/sys/log.h"
#include "port/sys/profile.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

DV_DEFINE_CLASS(DvRegistry)

namespace {

constexpr const char* kSettingsFileName = "config.ini";

// The C library's decimal conversion under the "C" rules: blanks, a sign, the leading digits;
// 0 when there are none. Values beyond the s32 range give its nearest end.
s32 decimalValue(const char* text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    bool negative = *text == '-';
    if (*text == '+' || *text == '-')
        ++text;
    s64 value = 0;
    constexpr s64 kLimit = static_cast<s64>(std::numeric_limits<s32>::max()) + 1;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        if (value > kLimit)
            value = kLimit;
    }
    if (negative)
        return static_cast<s32>(-value);
    return static_cast<s32>(value < kLimit ? value : kLimit - 1);
}

bool equalsNoCase(const char* text, const char* word) {
    for (; *text && *word; ++text, ++word) {
        char c = (*text >= 'A' && *text <= 'Z') ? static_cast<char>(*text - 'A' + 'a') : *text;
        if (c != *word)
            return false;
    }
    return *text == *word;
}

} // namespace

DvRegistry::DvRegistry() {
    std::string directory;
    if (!port::currentDirectory(directory)) {
        PORT_LOG_ERROR("core", "settings: the current directory is unknown; \"%s\" is not used",
                       kSettingsFileName);
    } else {
        // A root directory already ends in its separator.
        const char* separator = (!directory.empty() && directory.back() == '\\') ? "" : "\\";
        if (directory.size() + std::strlen(separator) + std::strlen(kSettingsFileName) >= kPathSize) {
            PORT_LOG_ERROR("core", "settings: the path of \"%s\" in %s is too long; it is not used",
                           kSettingsFileName, directory.c_str());
        } else {
            std::snprintf(mPath, sizeof mPath, "%s%s%s", directory.c_str(), separator, kSettingsFileName);
            makeDirectoryPath(mPath);
        }
    }
    mConstructed = 1;
}

bool DvRegistry::lookUp(const char* section, const char* key, char (&value)[kValueSize]) const {
    value[0] = '\0';
    if (!section || !key)
        return false;
    if (mPath[0] && port::readProfileString(mPath, section, key, "", value, kValueSize) > 0)
        return true;
    if (mpDefaultValues) {
        for (const DefaultValue* entry = mpDefaultValues; entry->mpSection; ++entry) {
            if (!entry->mpKey || std::strcmp(entry->mpSection, section) != 0 ||
                std::strcmp(entry->mpKey, key) != 0)
                continue;
            if (!entry->mpValue || !entry->mpValue[0])
                return false;
            std::strncpy(value, entry->mpValue, kValueSize - 1);
            value[kValueSize - 1] = '\0';
            return true;
        }
    }
    return false;
}

bool DvRegistry::isProtected(const char* section, const char* key) const {
    if (!mpProtectedKeys)
        return false;
    for (const ProtectedKey* entry = mpProtectedKeys; entry->mpSection; ++entry)
        if (entry->mpKey && std::strcmp(entry->mpSection, section) == 0 &&
            std::strcmp(entry->mpKey, key) == 0)
            return true;
    return false;
}

DvString DvRegistry::readString(const char* section, const char* key, const char* defaultValue) const {
    char value[kValueSize];
    return DvString(lookUp(section, key, value) ? value : defaultValue);
}

s32 DvRegistry::readInt(const char* section, const char* key, s32 defaultValue) const {
    char value[kValueSize];
    return lookUp(section, key, value) ? decimalValue(value) : defaultValue;
}

bool DvRegistry::readBool(const char* section, const char* key, bool defaultValue) const {
    char value[kValueSize];
    if (!lookUp(section, key, value))
        return defaultValue;
    if (equalsNoCase(value, "on") || equalsNoCase(value, "true"))
        return true;
    if (equalsNoCase(value, "off") || equalsNoCase(value, "false"))
        return false;
    return decimalValue(value) != 0;
}

void DvRegistry::writeString(const char* section, const char* key, const char* text) {
    if (!mPath[0] || !section || !key || isProtected(section, key))
        return;
    port::writeProfileString(mPath, section, key, text);
}

void DvRegistry::writeInt(const char* section, const char* key, s32 value) {
    char text[16];
    auto result = std::to_chars(text, text + sizeof text - 1, value);
    *result.ptr = '\0';
    writeString(section, key, text);
}

DvRegistry& globalRegistry() {
    static DvRegistry registry;
    return registry;
}
