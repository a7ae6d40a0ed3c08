#include "foundation/ipc/XIPCErrors.h"

#include <cerrno>

uint32_t ipcErrorFromErrno(int error) {
    switch (error) {
    case ECONNREFUSED: // a socket file left without a listener: the service is not there (yet)
        return XIPCError::fileNotFound;
    case ENAMETOOLONG:
        return XIPCError::invalidName;
    default:
        return win32ErrorFromErrno(error);
    }
}

bool ipcIsUnrecoverableConnectError(uint32_t code) {
    switch (code) {
    case 5:
    case 6:
    case 87:
    case 109:
    case 123:
    case 161:
    case 232:
    case 233:
    case 995:
        return true;
    default:
        return false;
    }
}

XString ipcErrorText(uint32_t code) {
    return OSErrToString(code);
}
