#pragma once

#include "port/sys/types.h"

// Whole-file calls on engine paths that the file handle does not offer: deleting, creating a name
// that must be new, pushing a file's data to the disk, and the free space of a volume. Each sets
// the calling thread's last error (filesystem.h). Any thread.
namespace port {

// Removes a file (not a folder: kErrorAccessDenied). False with kErrorFileNotFound when missing.
bool deleteFile(const char* enginePath);

// Creates an empty file that must not exist yet, in one step, so two callers never both get the
// same name. False with kErrorFileExists when the name is taken; the folder must exist.
bool createNewFile(const char* enginePath);

// Makes the file's written data durable (it reaches the disk before the call returns).
bool commitFileToDisk(const char* enginePath);

// Bytes free to the calling user on the volume that holds the file or folder at the path.
bool freeDiskSpace(const char* enginePath, u64* bytesAvailable);

} // namespace port
