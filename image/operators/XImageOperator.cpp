/*
 * Drives an operator through a fixed sequence: isValid, then prepare, then _runOperator, where a
 * failure in one of the first two is logged and ends the run before any work starts. The caller
 * fills the image handles beforehand. Subclasses supply the work and may replace the checks.
 */
#include "image/operators/XImageOperator.h"

#include "foundation/log/XLog.h"

// Keeps the name pointer without copying the text, so the text has to outlive the operator. The
// counts fix the number of handle slots, which start empty and fail isValid until assigned.
XImageOperator::XImageOperator(const char* name, size_t sourceCount, size_t destinationCount)
    : _name(name ? name : ""), _sources(sourceCount), _destinations(destinationCount) {}

XImageOperator::~XImageOperator() = default;

bool XImageOperator::run() {
    if (!isValid()) {
        logMessage(XLogLevel::error, "", "%s: images refused", _name);
        return false;
    }
    if (!prepare()) {
        logMessage(XLogLevel::error, "", "%s: preparation failed", _name);
        return false;
    }
    return _runOperator();
}

void XImageOperator::releaseBuffers() {}

bool XImageOperator::isValid() {
    for (const auto& s : _sources)
        if (s.isEmpty())
            return false;
    for (const auto& d : _destinations)
        if (d.isEmpty())
            return false;
    if (!_destinations.empty()) {
        const __XSizeI size = _destinations[0].size();
        for (const auto& d : _destinations)
            if (d.size() != size)
                return false;
    }
    return true;
}

void XImageOperator::sourceRects(const __XRectI& destinationRect, size_t, __XRectI* out, size_t count) {
    for (size_t i = 0; i < count; ++i)
        out[i] = destinationRect;
}

void XImageOperator::destinationRect(__XRectI& out, const __XRectI* sourceRects, size_t count) {
    out = count > 0 ? sourceRects[0] : __XRectI{};
}

bool XImageOperator::prepare() {
    return true;
}
