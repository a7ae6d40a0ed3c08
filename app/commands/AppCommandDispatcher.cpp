/*
 * Commands are looked up by id in a map that SetHandler and SetRangeHandler fill, and Dispatch
 * tests the before image, moves the focus, checks the table's rule and then looks for the handler,
 * so even a refused command has moved the focus.
 */
#include "app/commands/AppCommandDispatcher.h"

void CAppCommandDispatcher::SetHandler(uint16_t command, Handler handler) {
    if (handler)
        m_handlers[command] = std::move(handler);
    else
        m_handlers.erase(command);
}

void CAppCommandDispatcher::SetRangeHandler(uint16_t first, uint16_t last, Handler handler) {
    // The 32-bit counter lets a range ending at 65535 finish; a 16-bit one would wrap to 0.
    for (uint32_t id = first; id <= last; ++id)
        SetHandler(uint16_t(id), handler);
}

CAppCommandDispatcher::Outcome CAppCommandDispatcher::Dispatch(uint16_t command,
                                                               const APP_COMMAND_STATE& state) const {
    if (state.showingBefore) {
        if (m_beep)
            m_beep();
        return kBeeped;
    }
    if (m_focusImage)
        m_focusImage();
    if (!isAppCommandEnabled(command, state))
        return kRefused;
    const auto it = m_handlers.find(command);
    if (it == m_handlers.end())
        return kNoHandler;
    it->second(command);
    return kRan;
}
