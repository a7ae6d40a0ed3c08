#include "foundation/ipc/XIPCErrors.h"

#include <cerrno>

uint32_t ipcErrorFromErrno(int error) {
    switch (error) {
    case 0: return XIPCError::success;
    case ENOENT:
    case ECONNREFUSED: // a socket file without a listener: the service is not there
        return XIPCError::fileNotFound;
    case EACCES:
    case EPERM: return XIPCError::accessDenied;
    case EBADF:
    case ENOTSOCK: return XIPCError::invalidHandle;
    case ENOMEM:
    case ENOBUFS: return XIPCError::notEnoughMemory;
    case EINVAL:
    case EMSGSIZE: return XIPCError::invalidParameter;
    case ECONNRESET:
    case ECONNABORTED: return XIPCError::brokenPipe;
    case EPIPE: return XIPCError::noData;
    case ENAMETOOLONG: return XIPCError::invalidName;
    case ENOTDIR:
    case ELOOP: return XIPCError::badPathname;
    case EAGAIN: return XIPCError::pipeBusy;
    case ENOTCONN: return XIPCError::pipeNotConnected;
    case ECANCELED: return XIPCError::operationAborted;
    case ETIMEDOUT: return XIPCError::timeout;
    default: return XIPCError::generalFailure;
    }
}

bool ipcIsUnrecoverableConnectError(uint32_t code) {
    switch (code) {
    case 5: case 6: case 87: case 109: case 123: case 161: case 232: case 233: case 995: return true;
    default: return false;
    }
}

XString ipcErrorText(uint32_t code) {
    // The texts the system gives for the codes this layer produces.
    const char16_t* text = nullptr;
    switch (code) {
    case 0: text = u"The operation completed successfully."; break;
    case 2: text = u"The system cannot find the file specified."; break;
    case 5: text = u"Access is denied."; break;
    case 6: text = u"The handle is invalid."; break;
    case 8: text = u"Not enough memory resources are available to process this command."; break;
    case 31: text = u"A device attached to the system is not functioning."; break;
    case 87: text = u"The parameter is incorrect."; break;
    case 109: text = u"The pipe has been ended."; break;
    case 121: text = u"The semaphore timeout period has expired."; break;
    case 123: text = u"The filename, directory name, or volume label syntax is incorrect."; break;
    case 161: text = u"The specified path is invalid."; break;
    case 231: text = u"All pipe instances are busy."; break;
    case 232: text = u"The pipe is being closed."; break;
    case 233: text = u"No process is on the other end of the pipe."; break;
    case 234: text = u"More data is available."; break;
    case 995: text = u"The I/O operation has been aborted because of either a thread exit or an application request."; break;
    case 1223: text = u"The operation was canceled by the user."; break;
    case 1460: text = u"This operation returned because the timeout period expired."; break;
    default: break;
    }
    if (text) return XString(text);
    return XString::formatUTF8("Invalid error code: %u", code);
}
