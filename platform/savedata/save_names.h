#pragma once

#include "port/sys/types.h"

#include <string>

class SaveCipher;

// Names of the save files. A save directory is the root, the data directory with a directory
// number 000-998 in place of its last three digits, "/" and the folders of the sub-directory; the
// last component of the sub-directory is the base of the file names. A readable file name is
// base + "YYYYMMDD" + "_" + "hhmmss" + "_" + file number 000-998 + "." + extension; on disk the
// name is stored enciphered, as lowercase hex.

inline constexpr u32 kSaveSubDirectoryMax = 128;
inline constexpr u32 kSaveNumberCount = 999; // directory and file numbers 000-998

// A local date and time, as a save file's name carries it.
struct SaveTimestamp {
    s32 year = 0;
    s32 month = 0;
    s32 day = 0;
    s32 hour = 0;
    s32 minute = 0;
    s32 second = 0;
};

// The local time of seconds since 1970 UTC.
SaveTimestamp localTimestamp(s64 unixSeconds);
// YYYYMMDDhhmmss as one number, so two times compare as numbers.
u64 timestampKey(const SaveTimestamp& time);

// 32 lowercase hex digits (MD5 of the scrambled maker and game texts) and "_000".
std::string makeDataDirectoryName(const char* maker, const char* game);

// A usable sub-directory: present, at most 128 characters, not starting with a separator, and
// holding no drive.
bool isValidSubDirectory(const char* subDirectory);
// "a\b\Log" -> folders "a\b\", base "Log"; without a separator the folders are empty.
void splitSubDirectory(const std::string& subDirectory, std::string& folders, std::string& base);
// The save directory for a directory number, ending with a separator unless `folders` is empty
// (then it ends with "/").
std::string saveDirectory(const std::string& root, const std::string& dataDirectory, u32 directoryNumber,
                          const std::string& folders);

std::string readableFileName(const std::string& base, const SaveTimestamp& time, u32 fileNumber,
                             const std::string& extension);
std::string storedFileName(const SaveCipher& cipher, const std::string& readableName);
// Undoes storedFileName. False when the stored name is not hex or does not decipher to printable
// ASCII.
bool readableFromStored(const SaveCipher& cipher, const std::string& storedName, std::string& readableName);

// True when `name` has the exact form of a save file of this base and extension (the extension
// compared without regard to case; "?" in the base matches any character) and its date and time
// are real ones (year from 1900, month 1-12, day 1-31, hour 0-23, minute and second 0-59).
bool matchSaveFileName(const std::string& name, const std::string& base, const std::string& extension,
                       SaveTimestamp* time);

// A plain save's name: the sub-directory with %Y, %M, %D, %h, %m, %s replaced by the year (4
// digits), month, day, hour, minute, second (2 digits); a percent sign before any other
// character gives that character. Then "." and the extension.
std::string expandPlainName(const std::string& subDirectory, const SaveTimestamp& time,
                            const std::string& extension);
