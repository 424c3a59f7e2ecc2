/*
 * Converts between the parts of a save's name (folders, base, time, number, extension) and the
 * names used on disk. For a write, a readable name is formatted and then enciphered into hex
 * digits; for a listing, a directory entry goes back through the hex and the cipher, and its
 * fields are matched against the wanted base and extension. Both directions must agree on the
 * field widths, because the matcher reads at fixed offsets. Plain saves take a separate route that
 * expands a pattern and is not parsed back.
 */
#include "platform/savedata/save_names.h"

#include "platform/savedata/save_cipher.h"
#include "port/crypto/md5.h"
#include "port/sys/ascii_case.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads `count` digits at `pos`; false when any is not a digit.
bool readDigits(const std::string& text, size_t pos, size_t count, s32& value) {
    value = 0;
    for (size_t i = 0; i < count; ++i) {
        // There is no bounds check here, so the caller must have settled the text's length first,
        // as matchSaveFileName does.
        char c = text[pos + i];
        if (!isDigit(c))
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    // storedFileName writes lower case; accepting upper case too lets a name whose case was
    // changed still decode.
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

SaveTimestamp localTimestamp(s64 unixSeconds) {
    std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
    if (!localtime_r(&t, &local))
        return {};
    // tm counts years from 1900 and months from 0.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

// Packs the fields as decimal digits so that comparing two keys compares the moments: 2024-03-05
// 14:07:09 becomes 20240305140709. This holds while each field after the year stays below 100.
u64 timestampKey(const SaveTimestamp& t) {
    u64 date = static_cast<u64>(t.year) * 10000u + static_cast<u64>(t.month) * 100u + static_cast<u64>(t.day);
    u64 clock =
        static_cast<u64>(t.hour) * 10000u + static_cast<u64>(t.minute) * 100u + static_cast<u64>(t.second);
    return date * 1000000u + clock;
}

std::string makeDataDirectoryName(const char* maker, const char* game) {
    std::string text = std::string(maker ? maker : "") + (game ? game : "");
    // The scramble keeps the folder from spelling the two names; both programs share it.
    u8 running = 0xA5;
    for (char& c : text) {
        // The mask depends only on the position: 0xA5 for the first byte, then 0xA5 * 5 + 0x3B =
        // 884, which wraps to 0x74. Changing these constants changes the folder name, and existing
        // saves would no longer be found.
        c = static_cast<char>(static_cast<u8>(c) ^ running);
        running = static_cast<u8>(running * 5u + 0x3Bu);
    }
    u8 digest[port::kMd5DigestSize];
    port::md5Digest(text.data(), text.size(), digest);
    std::string name;
    char pair[3];
    for (u8 b : digest) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        name += pair;
    }
    // The last three characters are a slot for the directory number; saveDirectory and the root
    // listing both cut exactly three.
    return name + "_000";
}

bool isValidSubDirectory(const char* subDirectory) {
    if (!subDirectory || !*subDirectory)
        return false;
    if (std::strlen(subDirectory) > kSaveSubDirectoryMax)
        return false;
    if (isSeparator(subDirectory[0]))
        return false;
    return std::strchr(subDirectory, ':') == nullptr;
}

// "cfg/user_" gives folders "cfg/" and base "user_"; without a separator the whole text is the
// base. The folders keep their trailing separator because saveDirectory appends them as the end of
// its path.
void splitSubDirectory(const std::string& subDirectory, std::string& folders, std::string& base) {
    size_t last = subDirectory.find_last_of("\\/");
    if (last == std::string::npos) {
        folders.clear();
        base = subDirectory;
        return;
    }
    folders = subDirectory.substr(0, last + 1);
    base = subDirectory.substr(last + 1);
}

std::string saveDirectory(const std::string& root, const std::string& dataDirectory, u32 directoryNumber,
                          const std::string& folders) {
    char number[8];
    // The modulo keeps the number at three digits, the width the root listing requires.
    std::snprintf(number, sizeof number, "%03u", directoryNumber % kSaveNumberCount);
    std::string head = dataDirectory.size() >= 3 ? dataDirectory.substr(0, dataDirectory.size() - 3) : "";
    return root + head + number + "/" + folders;
}

std::string readableFileName(const std::string& base, const SaveTimestamp& t, u32 fileNumber,
                             const std::string& extension) {
    char stamp[64];
    // Zero padding makes names with the same base sort by time, then by number, which rotation and
    // loading rely on. Base "user_", number 2 and extension "sav" give
    // "user_20240305_140709_002.sav".
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d_%02d%02d%02d_%03u.", t.year, t.month, t.day, t.hour,
                  t.minute, t.second, fileNumber % kSaveNumberCount);
    return base + stamp + extension;
}

std::string storedFileName(const SaveCipher& cipher, const std::string& readableName) {
    std::string bytes = readableName;
    // Ciphered bytes can take any value, separators and zero included, so they are written as hex,
    // which doubles the length.
    cipher.apply(reinterpret_cast<u8*>(bytes.data()), bytes.size());
    std::string name;
    char pair[3];
    for (char c : bytes) {
        // Without the cast a negative char would widen to something like ffffff9c, and the
        // three-byte buffer would keep only "ff".
        std::snprintf(pair, sizeof pair, "%02x", static_cast<u8>(c));
        name += pair;
    }
    return name;
}

bool readableFromStored(const SaveCipher& cipher, const std::string& storedName, std::string& readableName) {
    if (storedName.empty() || storedName.size() % 2 != 0)
        return false;
    std::string bytes(storedName.size() / 2, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        int high = hexValue(storedName[2 * i]);
        int low = hexValue(storedName[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes[i] = static_cast<char>(high * 16 + low);
    }
    cipher.apply(reinterpret_cast<u8*>(bytes.data()), bytes.size());
    for (char c : bytes) {
        // Deciphering cannot fail by itself, so a foreign file whose name happens to be hex is
        // caught here when it yields unprintable bytes. Where char is signed, bytes from 0x80 up
        // are negative and fail the first test.
        if (c < 0x20 || c > 0x7E)
            return false;
    }
    readableName = std::move(bytes);
    return true;
}

bool matchSaveFileName(const std::string& name, const std::string& base, const std::string& extension,
                       SaveTimestamp* time) {
    // base, 8 digits, "_", 6 digits, "_", 3 digits, ".", extension
    const size_t stampLength = 8 + 1 + 6 + 1 + 3 + 1;
    // The exact length is checked first; every fixed offset below depends on it to stay inside the
    // name.
    if (name.size() != base.size() + stampLength + extension.size())
        return false;
    for (size_t i = 0; i < base.size(); ++i) {
        // A '?' in the base stands for any one character. The base is compared with regard to
        // case, the extension further down without.
        if (base[i] != '?' && base[i] != name[i])
            return false;
    }
    const size_t p = base.size();
    SaveTimestamp t;
    s32 number = 0;
    // With the base "user_", p is 5: the year starts at 5, the hour at 14, the number at 21, the
    // dot is at 24 and the extension starts at 25. The number only has to be digits; its value is
    // not passed on.
    if (!readDigits(name, p, 4, t.year) || !readDigits(name, p + 4, 2, t.month) ||
        !readDigits(name, p + 6, 2, t.day) || name[p + 8] != '_' || !readDigits(name, p + 9, 2, t.hour) ||
        !readDigits(name, p + 11, 2, t.minute) || !readDigits(name, p + 13, 2, t.second) ||
        name[p + 15] != '_' || !readDigits(name, p + 16, 3, number) || name[p + 19] != '.')
        return false;
    for (size_t i = 0; i < extension.size(); ++i) {
        if (port::lowerAscii(extension[i]) != port::lowerAscii(name[p + stampLength + i]))
            return false;
    }
    // A name that does not date a real moment is passed over, never deleted.
    if (t.year < 1900 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 ||
        t.minute > 59 || t.second > 59)
        return false;
    if (time)
        *time = t;
    return true;
}

// Expands the pattern into the complete path that writeSaveFile opens, with no root put in front.
// "log_%Y%M%D" with extension "txt" gives "log_20240305.txt". Case matters: %M is the month, %m
// the minute.
std::string expandPlainName(const std::string& subDirectory, const SaveTimestamp& t,
                            const std::string& extension) {
    std::string name;
    char field[16];
    for (size_t i = 0; i < subDirectory.size(); ++i) {
        char c = subDirectory[i];
        // A '%' that ends the text has no code after it and is kept as it is.
        if (c != '%' || i + 1 >= subDirectory.size()) {
            name += c;
            continue;
        }
        char code = subDirectory[++i];
        switch (code) {
        case 'Y':
            std::snprintf(field, sizeof field, "%04d", t.year);
            break;
        case 'M':
            std::snprintf(field, sizeof field, "%02d", t.month);
            break;
        case 'D':
            std::snprintf(field, sizeof field, "%02d", t.day);
            break;
        case 'h':
            std::snprintf(field, sizeof field, "%02d", t.hour);
            break;
        case 'm':
            std::snprintf(field, sizeof field, "%02d", t.minute);
            break;
        case 's':
            std::snprintf(field, sizeof field, "%02d", t.second);
            break;
        default:
            // An unknown code stands for itself, so "%%" gives a single '%'.
            field[0] = code;
            field[1] = '\0';
            break;
        }
        name += field;
    }
    return name + "." + extension;
}
