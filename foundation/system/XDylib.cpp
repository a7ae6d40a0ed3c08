// Run-time library wrappers over dlopen/dlsym and the kernel version.
#include "foundation/system/XDylib.h"

#include <dlfcn.h>
#include <sys/utsname.h>

#include <cstdlib>

XDylibRep::XDylibRep(XString name, XString extension)
    : _name(std::move(name)), _extension(std::move(extension)) {}

XDylibRep::~XDylibRep() {
    // The exchange empties the member as it reads it, so the handle is closed once. The derived
    // part is already destroyed here, so clearSymbols cannot be called.
    if (void* module = _module.exchange(nullptr))
        dlclose(module);
}

bool XDylibRep::load(const XString& path) {
    std::lock_guard<std::mutex> lock(_loadLock);
    // A handle alone is not enough: with symbols still missing the call goes on and opens the
    // library again.
    if (_module.load() && isLoaded())
        return true;
    XString file = path;
    if (file.length() == 0) {
        file = _name.stringByAppendingString(_extension);
        if (file.length() == 0)
            return false;
    }
    // RTLD_NOW makes unresolved references fail here instead of at a later call.
    void* module = dlopen(file.utf8(), RTLD_NOW | RTLD_LOCAL);
    if (!module)
        return false;
    // A second load of an incomplete library opens it again; the earlier handle
    // is closed only after the new one holds the library.
    void* previous = _module.exchange(module);
    if (previous)
        dlclose(previous);
    // Must follow the exchange, because _symbol reads _module. It runs under _loadLock, which is
    // not recursive, so resolveSymbols must not call load.
    resolveSymbols();
    return _module.load() ? isLoaded() : false;
}

void* XDylibRep::_symbol(const char* name) const {
    void* module = _module.load();
    return module ? dlsym(module, name) : nullptr;
}

bool getOSVersion(XOS_VERSION_INFO& info) {
    utsname u{};
    if (uname(&u) != 0)
        return false;
    uint32_t parts[3] = {0, 0, 0};
    const char* p = u.release;
    // "5.15-rc1" gives 5 and 15, then stops at the "-" and leaves the third part 0.
    for (int i = 0; i < 3; ++i) {
        char* end = nullptr;
        unsigned long v = std::strtoul(p, &end, 10);
        if (end == p)
            break;
        parts[i] = static_cast<uint32_t>(v);
        if (*end != '.')
            break;
        p = end + 1;
    }
    info.majorVersion = parts[0];
    info.minorVersion = parts[1];
    info.buildNumber = parts[2];
    info.systemName = u.sysname;
    info.release = u.release;
    info.machine = u.machine;
    return true;
}
