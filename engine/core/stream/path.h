#pragma once

#include "port/sys/types.h"

// Paths in the engine's own form: '\' separators, "C:\dir\name" or "\home\op\game" or relative.
// Every path taken here is NUL-terminated and at most kMaxPathLength characters; longer ones are
// refused. Bytes of 0x80 and above start a two-byte character, which is stepped over whole.
// Failures come back as false (or an empty result) and the last file-system error; none is fatal.

inline constexpr u32 kMaxPathLength = 259;
inline constexpr u32 kPathBufferSize = kMaxPathLength + 1;

struct PathParts {
    char mFullPath[260];  // absolute and normalised
    char mDirectory[256]; // full path up to its last backslash (not included)
    char mDrive[3];       // "\\" for a "\\server" path, else the text before the first colon, else unchanged
    char mFileName[256];  // after the last backslash
    char mBaseName[256];  // file name up to its first dot
    char mExtension[256]; // after the file name's first dot (no dot), or empty
};

// Copies `path` into `buffer` (kPathBufferSize characters) and returns the buffer. The buffer is made
// empty, so the system call that follows fails, when after a leading "\\" (kept) two separators
// ('\' or '/') follow each other, and when the path is null or longer than kMaxPathLength.
char* sanitizePath(char* buffer, const char* path);

// Fills `parts` from the absolute form of `path`: a path that starts with "\\" or contains a colon
// is absolute, and so is one that starts with a separator (this platform's rooted form, as the
// current directory "\home\op\game"); any other is put after the current-directory cache and a
// backslash. The result is normalised and split. A null path leaves `parts` untouched (false); a
// path or result over kMaxPathLength characters empties every field (false, kErrorFilenameTooLong).
bool makeFullPath(PathParts* parts, const char* path);

// In place (the result is never longer): leading backslashes stay, '/' becomes '\', runs of
// backslashes become one, and "..\" removes the directory written last (never past the buffer's
// start: "C:\..\b" gives "\b"). Single dots and "../" stay as they are.
void normalizePath(char* path);

// Fills drive, directory, file name, base name and extension from parts->mFullPath; fields are cut
// at 255 characters.
void splitPath(PathParts* parts);

// True when the system reports attributes for the (sanitised) path.
bool fileExists(const char* path);
// Creates the folder when nothing exists at the path yet; true when it was created now.
bool createDirectory(const char* path);
// Creates every missing folder of the directory part of the path's full form ("a\b\file.txt" makes
// "a" and "a\b", never "file.txt"). True when that directory exists at the end.
bool makeDirectoryPath(const char* path);
// The system's move (never onto an existing name); both paths sanitised.
bool moveFile(const char* from, const char* to);
// The system's copy, replacing an existing file; the paths are passed on as given.
bool copyFile(const char* from, const char* to);

// Sets the process's current directory (the path as given) and, on success, the current-directory
// cache that makeFullPath uses.
bool setCurrentDir(const char* path);
// The current-directory cache: empty until setCurrentDir succeeds.
const char* getCurrentDir();

// The error code stored by the last system call of these functions (0 after a success; 2 file not
// found, 3 path not found, 5 access denied, 183 already exists, 206 name too long, ...).
u32 lastFileSystemError();
// Stores a code there: for other engine file-system calls that report through the same word (the
// folder search of DvFile::FileInfo).
void setLastFileSystemError(u32 code);
