#pragma once
// Libraries looked up at run time: the wrapper base over dlopen/dlsym, and the
// operating-system version.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "foundation/text/XString.h"

/// Base of the run-time library wrappers: holds the library name, loads it and lets the derived
/// class resolve its functions; the library is closed when the wrapper is destroyed.
class XDylibRep {
public:
    /// `name` without extension ("libm"), `extension` such as ".so.6".
    XDylibRep(XString name, XString extension);
    XDylibRep(const XDylibRep&) = delete;
    XDylibRep& operator=(const XDylibRep&) = delete;
    /// Closes the library when it is loaded.
    virtual ~XDylibRep();

    /// True when every function the derived class needs has been resolved.
    virtual bool isLoaded() const = 0;
    /// Looks up the derived class's functions in the loaded library (with `_symbol`).
    virtual void resolveSymbols() = 0;
    /// Sets the stored function pointers to null.
    virtual void clearSymbols() = 0;

    /// Loads the library (an empty path: name + extension, found the usual dlopen way) and resolves
    /// its functions; true when all are there. A loaded but incomplete library stays loaded and a
    /// later call tries again. Serialised per wrapper, so concurrent first uses are safe.
    bool load(const XString& path);

    /// True while a library handle is held.
    bool hasModule() const { return _module.load() != nullptr; }

protected:
    /// The address of a symbol in the loaded library, or null.
    void* _symbol(const char* name) const;

private:
    XString _name;
    XString _extension;
    std::atomic<void*> _module{nullptr};
    std::mutex _loadLock;
};

/// A function pointer of a wrapper, readable while another thread resolves it.
template <typename F> class XDylibFunction {
public:
    F* get() const { return _fn.load(std::memory_order_acquire); }
    void set(void* address) { _fn.store(reinterpret_cast<F*>(address), std::memory_order_release); }
    void clear() { _fn.store(nullptr, std::memory_order_release); }
    explicit operator bool() const { return get() != nullptr; }

private:
    std::atomic<F*> _fn{nullptr};
};

/// Version of the running kernel, from uname.
struct XOS_VERSION_INFO {
    uint32_t majorVersion = 0;
    uint32_t minorVersion = 0;
    uint32_t buildNumber = 0;
    std::string systemName;
    std::string release;
    std::string machine;
};

/// Fills `info` from uname ("6.1.0-18-amd64" gives 6, 1, 0); false leaves it untouched.
bool getOSVersion(XOS_VERSION_INFO& info);
