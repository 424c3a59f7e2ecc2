/*
 * Translates errno values into the engine's error numbers with one stateless switch, in which
 * several errno values may share a result.
 */
#include "port/sys/system_error.h"

#include <cerrno>

namespace port {

u32 errorFromErrno(int code) {
    switch (code) {
    case 0:
        return kErrorSuccess;
    case ENOENT:
        return kErrorFileNotFound;
    case ENOTDIR:
        return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
        return kErrorAccessDenied;
    case EMFILE:
    case ENFILE:
        return kErrorTooManyOpenFiles;
    case EBADF:
        return kErrorInvalidHandle;
    case ENOMEM:
        return kErrorNotEnoughMemory;
    // The same value as EAGAIN on Linux, so a separate case for that name would not compile.
    case EWOULDBLOCK:
        return kErrorSharingViolation;
    case EEXIST:
        return kErrorAlreadyExists;
    case EINVAL:
        return kErrorInvalidParameter;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return kErrorDiskFull;
    case ENAMETOOLONG:
        return kErrorFilenameTooLong;
    case ENOTEMPTY:
        return kErrorDirectoryNotEmpty;
    case EIO:
        return kErrorIoDevice;
    // An unlisted code still reports a failure, never success.
    default:
        return kErrorGeneralFailure;
    }
}

} // namespace port
