// Our own texts for the system error codes the framework passes around.
#include "foundation/log/XOSError.h"

#include <cerrno>
#include <cstring>

namespace {

// One row of a lookup table. findText searches by halving, so rows must stay in ascending order of
// code, without duplicates; a row added out of place can make itself or others unfindable.
struct ErrorText {
    uint32_t code;
    // Points at a string literal, so the pointer findText hands back stays valid for the life of
    // the process.
    const char* text;
};

// Sorted by code. The wording is ours; callers put these texts into log lines
// and exception messages, so they are single sentences without a line break.
constexpr ErrorText kErrorTexts[] = {
    {0, "The operation succeeded."},
    {1, "The function is not valid here."},
    {2, "The file was not found."},
    {3, "The path was not found."},
    {4, "Too many files are open."},
    {5, "Access is denied."},
    {6, "The handle is not valid."},
    {8, "There is not enough memory for this command."},
    {14, "There is not enough memory to complete the operation."},
    {19, "The medium is write-protected."},
    {30, "The device cannot be read."},
    {32, "The file is in use by another process."},
    {38, "The end of the file was reached."},
    {50, "The request is not supported."},
    {53, "The network path was not found."},
    {64, "The network name is no longer available."},
    {80, "The file exists."},
    {87, "A parameter is not valid."},
    {109, "The pipe has been ended."},
    {112, "There is not enough space on the disk."},
    {121, "The semaphore time-out period has expired."},
    {123, "The file name, folder name or volume label syntax is not valid."},
    {161, "The path is not valid."},
    {170, "The resource is in use."},
    {183, "The file cannot be created because it already exists."},
    {206, "The file name or extension is too long."},
    {231, "All pipe instances are busy."},
    {232, "The pipe is being closed."},
    {233, "No process is on the other end of the pipe."},
    {234, "More data is available."},
    {258, "The wait operation timed out."},
    {267, "The folder name is not valid."},
    {487, "The address is not valid."},
    {535, "A process is already on the other end of the pipe."},
    {536, "The pipe is waiting for a process to open its other end."},
    {995, "The I/O operation was aborted because a thread ended or the program asked for it."},
    {996, "The overlapped I/O operation is not complete."},
    {997, "An overlapped I/O operation is in progress."},
    {998, "The memory location cannot be accessed."},
    {1117, "The request failed because of a device I/O error."},
    {1223, "The operation was cancelled by the user."},
    {1225, "The remote system refused the connection."},
    {1460, "The operation returned because the time-out period expired."},
};

// HRESULTs whose facility is not 7 (those of facility 7 are reduced to the
// system code first).
constexpr ErrorText kResultTexts[] = {
    {0x80004001u, "The function is not implemented."},
    {0x80004002u, "The interface is not supported."},
    {0x80004003u, "The pointer is not valid."},
    {0x80004004u, "The operation was aborted."},
    {0x80004005u, "The operation failed for an unspecified reason."},
    {0x8000FFFFu, "A catastrophic failure occurred."},
    {0x80010106u, "The concurrency mode cannot be changed after it was set."},
    {0x887A0005u, "The graphics device was removed."},
    {0x887A0007u, "The graphics device was reset."},
};

// Binary search over the half-open range [lo, hi). In kErrorTexts, code 5 is met after probing
// 123, 30 and 5, while code 7 narrows the range to nothing between 6 and 8 and gives null.
const char* findText(const ErrorText* table, size_t count, uint32_t code) {
    size_t lo = 0, hi = count;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (table[mid].code == code)
            return table[mid].text;
        // Both branches leave mid out of the next range, so the range shrinks on each pass and the
        // loop ends even for a code that is absent.
        if (table[mid].code < code)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

} // namespace

// Tries the system codes, then the result codes, then the errno texts, and ends with a numeric
// text, so an unknown code still yields a message.
XString OSErrToString(uint32_t code) {
    // Facility 7 wraps a system code in the low 16 bits: 0x80070005 becomes 5 and reads "Access is
    // denied." The reduced value replaces code, so the numeric text at the end shows it too, in
    // decimal.
    if (((code >> 16) & 0x1FFFu) == 7u)
        code &= 0xFFFFu;
    const char* text = findText(kErrorTexts, std::size(kErrorTexts), code);
    if (!text)
        text = findText(kResultTexts, std::size(kResultTexts), code);
    if (text)
        return XString::fromUTF8(text);
    // Accepts what the default branch of win32ErrorFromErrno produces. The number must lie in 1 to
    // 4095; zero or a larger remainder, such as one left by a negative errno, falls through to the
    // numeric text.
    if ((code & 0xE0000000u) == kErrnoCodeFlag && (code & ~kErrnoCodeFlag) != 0 &&
        (code & ~kErrnoCodeFlag) < 4096) {
        // The returned text may lie in this buffer, so it must be converted before the function
        // returns.
        char buffer[256];
        // GNU strerror_r returns the text (possibly not in buffer); it is reentrant.
        const char* message = strerror_r(static_cast<int>(code & ~kErrnoCodeFlag), buffer, sizeof buffer);
        if (message && *message)
            return XString::fromUTF8(message);
    }
    return XString::formatUTF8("Invalid error code: %u", code);
}

// Folds errno values into the system codes that OSErrToString has texts for. Several values share
// one result, so the original errno cannot be recovered from a mapped code.
uint32_t win32ErrorFromErrno(int e) {
    switch (e) {
    case 0:
        return XOSError::success;
    case ENOENT:
        return XOSError::fileNotFound;
    case ENOTDIR:
        return XOSError::pathNotFound;
    case EMFILE:
    case ENFILE:
        return XOSError::tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
        return XOSError::accessDenied;
    case EBADF:
        return XOSError::invalidHandle;
    case ENOMEM:
        return XOSError::notEnoughMemory;
    case EROFS:
        return XOSError::writeProtect;
    case ETXTBSY:
        return XOSError::sharingViolation;
    // ENOTSUP has the same value as EOPNOTSUPP on Linux, so it is covered here and a label of its
    // own would not compile.
    case ENOSYS:
    case EOPNOTSUPP:
        return XOSError::notSupported;
    case EEXIST:
        return XOSError::fileExists;
    case EINVAL:
        return XOSError::invalidParameter;
    // A stream peer that went away, seen from the writing and the reading side.
    case EPIPE:
    case ECONNRESET:
        return XOSError::brokenPipe;
    case ENOSPC:
    case EDQUOT:
        return XOSError::diskFull;
    case EBUSY:
        return XOSError::busy;
    case ENAMETOOLONG:
        return XOSError::filenameTooLong;
    // A socket whose listen queue is full: the caller may try again, as with busy pipes.
    case EAGAIN:
        // EWOULDBLOCK equals EAGAIN on Linux and lands here as well.
        return XOSError::pipeBusy;
    case ENOTCONN:
        return XOSError::pipeNotConnected;
    case EMSGSIZE:
        return XOSError::moreData;
    case EFAULT:
        return XOSError::invalidAddress;
    case EISCONN:
        return XOSError::pipeConnected;
    // An interrupted call is reported like a cancelled one; a caller that wants to retry on EINTR
    // must test errno before converting it.
    case ECANCELED:
    case EINTR:
        return XOSError::operationAborted;
    case EINPROGRESS:
        return XOSError::ioPending;
    case EIO:
        return XOSError::ioDevice;
    case ECONNREFUSED:
        return XOSError::connectionRefused;
    case ETIMEDOUT:
        return XOSError::timeout;
    default:
        // Keeps an unmapped errno recoverable: the flag marks the number as an errno so it is not
        // mistaken for a system code, and OSErrToString strips it to ask strerror_r. The mask
        // keeps a negative value from overwriting the top four bits.
        return kErrnoCodeFlag | (static_cast<uint32_t>(e) & 0x0FFFFFFFu);
    }
}
