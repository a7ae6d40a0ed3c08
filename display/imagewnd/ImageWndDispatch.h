#pragma once
// How the image window hands one event to its tools: every tool with the bit, until one handles
// it, or only the first tool with the bit. A tool that removes itself (or is replaced) inside its
// handler does not make the loop skip the next one: the index advances only when the list still
// holds the called tool there, and the bound is read again after each call. Nothing is handed out
// while no display image is attached.

#include "display/imagewnd/ImageWnd.h"

namespace PECTRL {

template <typename Fn> void CImageWnd::ForEachTool(uint32_t bit, Fn&& fn) {
    if (!m_pDisplay)
        return;
    for (size_t i = 0; i < m_tools.size();) {
        IImageWndTool* tool = m_tools[i];
        if (!tool->HasEvent(bit)) {
            ++i;
            continue;
        }
        fn(tool);
        if (i < m_tools.size() && m_tools[i] == tool)
            ++i;
    }
}

template <typename Fn> BOOL CImageWnd::UntilHandled(uint32_t bit, Fn&& fn) {
    if (!m_pDisplay)
        return 0;
    for (size_t i = 0; i < m_tools.size();) {
        IImageWndTool* tool = m_tools[i];
        if (!tool->HasEvent(bit)) {
            ++i;
            continue;
        }
        if (fn(tool))
            return 1;
        if (i < m_tools.size() && m_tools[i] == tool)
            ++i;
    }
    return 0;
}

template <typename Fn> BOOL CImageWnd::FirstTool(uint32_t bit, Fn&& fn, IImageWndTool** which) {
    if (which)
        *which = nullptr;
    if (!m_pDisplay)
        return 0;
    for (IImageWndTool* tool : m_tools)
        if (tool->HasEvent(bit)) {
            if (which)
                *which = tool;
            return fn(tool);
        }
    return 0;
}

} // namespace PECTRL
