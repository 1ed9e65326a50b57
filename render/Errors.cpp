/*
 * Turns common errno values into short phrases that read well after a file name and a colon; the
 * rest get the C library's own text.
 */
#include "Errors.h"

#include <cerrno>
#include <cstring>

namespace ferrovox::render {

std::string describeSystemError(int error) {
    switch (error) {
    case ENOSPC:
        return "the disk is full";
    case EDQUOT:
        return "the disk quota is used up";
    case EFBIG:
        return "the file is larger than this file system or the file size limit allows";
    case EROFS:
        return "the file system is read-only";
    case EACCES:
    case EPERM:
        return "permission denied";
    case ENAMETOOLONG:
        return "the file name is too long";
    // A write reports this only when SIGPIPE does not end the process first.
    case EPIPE:
        return "the program reading the output has closed it";
    default:
        return std::strerror(error);
    }
}

} // namespace ferrovox::render
