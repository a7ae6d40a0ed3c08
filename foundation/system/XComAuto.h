#pragma once
// Per-thread initialisation scope for the component layer, with the nesting rule:
// the first scope on a thread initialises, nested scopes of the same model only count,
// and a scope asking for another model on an initialised thread is refused.

#include <cstdint>

/// Threading model a thread is initialised for.
enum class XComThreading : int { apartment = 0, multithreaded = 1 };

/// Result codes of XComAuto (HRESULT values).
namespace XComResult {
constexpr int32_t ok = 0;                                          ///< first initialisation of the thread
constexpr int32_t alreadyInitialized = 1;                          ///< nested scope
constexpr int32_t changedMode = static_cast<int32_t>(0x80010106u); ///< thread holds the other model
} // namespace XComResult

/// Initialises the calling thread for as long as it lives; throws `long` (XComResult::changedMode)
/// when the thread is already initialised for another model. Destroy it on the thread that made it.
class XComAuto {
public:
    explicit XComAuto(XComThreading threading = XComThreading::apartment);
    XComAuto(const XComAuto&) = delete;
    XComAuto& operator=(const XComAuto&) = delete;
    /// Balances the initialisation on the same thread.
    virtual ~XComAuto();

    /// XComResult::ok or XComResult::alreadyInitialized.
    int32_t result() const { return _result; }

    /// How many scopes are open on the calling thread.
    static unsigned depthOnCurrentThread();

private:
    int32_t _result;
    uint64_t _thread;
};
