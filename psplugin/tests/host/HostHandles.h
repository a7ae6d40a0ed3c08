#pragma once
// The host stand-in's memory handles: what the handle procedures hand to a plug-in. Every handle is
// tracked, so a test can tell what a plug-in left undisposed; an unknown handle is refused, never used.

#include <cstdint>
#include <string>
#include <vector>

#include "psplugin/interface/PlugInInterface.h"

namespace pshost {

/// The handle procedures (version 1, six procedures).
HandleProcs* handleProcs();

/// A new handle holding the bytes (the host's own use: properties, profiles, parameters).
Handle newHandle(const void* bytes, size_t size);
/// The bytes of a live handle; empty for an unknown one.
std::vector<uint8_t> handleBytes(Handle handle);
/// Whether the handle is live.
bool handleIsLive(Handle handle);
/// Disposes a handle the host owns (unknown handles are ignored).
void disposeHandle(Handle handle);
/// Number of live handles.
size_t liveHandleCount();
/// Handles disposed that were unknown or disposed twice (a plug-in's fault the tests look for).
size_t badHandleUses();

} // namespace pshost
