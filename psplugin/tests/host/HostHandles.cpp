/*
 * Holds the bytes of memory handles in one process-wide map keyed by the address of the handle's
 * body, so a handle is looked up before its memory is touched. The plug-in's procedures go through
 * find, which counts unknown handles, while the host's own functions search the map directly and
 * leave that count alone.
 */
#include "HostHandles.h"

#include <cstring>
#include <map>
#include <memory>

namespace pshost {

namespace {

struct HandleBody {
    std::vector<char> bytes;
    // Locks not yet undone; above 0 the size is fixed.
    int locks = 0;
};

std::map<Handle, std::unique_ptr<HandleBody>>& handles() {
    static std::map<Handle, std::unique_ptr<HandleBody>> all;
    return all;
}

size_t g_badUses = 0;

HandleBody* find(Handle handle) {
    auto it = handles().find(handle);
    if (it == handles().end()) {
        ++g_badUses;
        return nullptr;
    }
    return it->second.get();
}

Handle newProc(int32_t size) {
    if (size < 0)
        return nullptr;
    auto body = std::make_unique<HandleBody>();
    body->bytes.assign(size_t(size), 0);
    Handle handle = reinterpret_cast<Handle>(body.get());
    handles()[handle] = std::move(body);
    return handle;
}

void disposeProc(Handle handle) {
    if (find(handle))
        handles().erase(handle);
}

int32_t getSizeProc(Handle handle) {
    HandleBody* body = find(handle);
    return body ? int32_t(body->bytes.size()) : 0;
}

OSErr setSizeProc(Handle handle, int32_t size) {
    HandleBody* body = find(handle);
    // Resizing could move the bytes and leave the address from lockProc dangling, so a locked
    // handle is refused.
    if (!body || size < 0 || body->locks > 0)
        return pi::paramErr;
    body->bytes.resize(size_t(size));
    return 0;
}

char* lockProc(Handle handle, Boolean) {
    HandleBody* body = find(handle);
    if (!body)
        return nullptr;
    ++body->locks;
    // A handle of no bytes still locks to a valid address.
    return body->bytes.empty() ? reinterpret_cast<char*>(body) : body->bytes.data();
}

void unlockProc(Handle handle) {
    // An unlock too many is ignored, so the count does not fall below 0.
    if (HandleBody* body = find(handle); body && body->locks > 0)
        --body->locks;
}

} // namespace

HandleProcs* handleProcs() {
    static HandleProcs procs = {1,         6,          &newProc, &disposeProc, &getSizeProc, &setSizeProc,
                                &lockProc, &unlockProc};
    return &procs;
}

Handle newHandle(const void* bytes, size_t size) {
    Handle handle = newProc(int32_t(size));
    if (handle && size)
        std::memcpy(handles()[handle]->bytes.data(), bytes, size);
    return handle;
}

// Returns a copy, which stays valid after the handle is disposed.
std::vector<uint8_t> handleBytes(Handle handle) {
    auto it = handles().find(handle);
    if (it == handles().end())
        return {};
    return std::vector<uint8_t>(it->second->bytes.begin(), it->second->bytes.end());
}

bool handleIsLive(Handle handle) {
    return handles().count(handle) != 0;
}

void disposeHandle(Handle handle) {
    handles().erase(handle);
}

size_t liveHandleCount() {
    return handles().size();
}

size_t badHandleUses() {
    return g_badUses;
}

} // namespace pshost
