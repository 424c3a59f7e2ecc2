#pragma once

#include "port/sys/types.h"

namespace port {

// Error codes in the system's numbering: what engine code stores as "the last error" and prints
// in its messages. Every port/sys call that can fail reports one of these.
inline constexpr u32 kErrorSuccess = 0;
inline constexpr u32 kErrorFileNotFound = 2;
inline constexpr u32 kErrorPathNotFound = 3;
inline constexpr u32 kErrorTooManyOpenFiles = 4;
inline constexpr u32 kErrorAccessDenied = 5;
inline constexpr u32 kErrorInvalidHandle = 6;
inline constexpr u32 kErrorNotEnoughMemory = 8;
inline constexpr u32 kErrorNoMoreFiles = 18;
inline constexpr u32 kErrorGeneralFailure = 31;
inline constexpr u32 kErrorSharingViolation = 32;
inline constexpr u32 kErrorInvalidParameter = 87;
inline constexpr u32 kErrorDiskFull = 112;
inline constexpr u32 kErrorNegativeSeek = 131;
inline constexpr u32 kErrorDirectoryNotEmpty = 145;
inline constexpr u32 kErrorAlreadyExists = 183;
inline constexpr u32 kErrorFilenameTooLong = 206;
inline constexpr u32 kErrorIoDevice = 1117;

// Maps an errno value to the numbering above. ENOENT maps to kErrorFileNotFound; callers that
// can tell a missing folder from a missing file use missingPathError (file_path.h) instead.
u32 errorFromErrno(int code);

} // namespace port
