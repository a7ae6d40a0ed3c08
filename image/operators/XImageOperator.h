#pragma once
// XImageOperator: the base of every image operator. An operator checks its
// images, prepares, and runs its work in row bands on the dispatch queues.

#include <cstddef>
#include <vector>

#include "image/model/XImageInfo.h"

/// Short-lived operator over sources and destinations; built for one call, never copied.
class XImageOperator {
public:
    /// `name` (a constant text such as "imgopt_copy") also names the band task.
    XImageOperator(const char* name, size_t sourceCount, size_t destinationCount);
    virtual ~XImageOperator();
    XImageOperator(const XImageOperator&) = delete;
    XImageOperator& operator=(const XImageOperator&) = delete;

    /// Checks, prepares and runs; false (destination untouched) when a check or the preparation
    /// fails, and false when a band failed.
    bool run();

    /// Frees working buffers; the base holds none.
    virtual void releaseBuffers();
    /// Every image has a body and every destination has the first destination's size.
    virtual bool isValid();
    /// Source rectangles needed for a destination rectangle: the same rectangle for each source.
    virtual void sourceRects(const __XRectI& destinationRect, size_t destinationIndex, __XRectI* out,
                             size_t count);
    /// Destination rectangle of the sources' rectangles: the first one.
    virtual void destinationRect(__XRectI& out, const __XRectI* sourceRects, size_t count);
    /// Work before the run; true.
    virtual bool prepare();

    /// The operator's name, also the name of its band task.
    const char* name() const { return _name; }
    /// Source handles, to be assigned by the caller before run.
    std::vector<XImageInfo>& sources() { return _sources; }
    /// Destination handles, to be assigned by the caller before run.
    std::vector<XImageInfo>& destinations() { return _destinations; }
    /// The first source, or null without sources.
    XImageInfo* source() { return _sources.empty() ? nullptr : &_sources[0]; }
    /// The first destination, or null without destinations.
    XImageInfo* destination() { return _destinations.empty() ? nullptr : &_destinations[0]; }

protected:
    /// The operator's work; false when it failed.
    virtual bool _runOperator() = 0;

    const char* _name;
    std::vector<XImageInfo> _sources;
    std::vector<XImageInfo> _destinations;
};
