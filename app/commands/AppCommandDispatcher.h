#pragma once
// The application's command dispatcher: a command id from a menu, an accelerator, the toolbar or a
// panel runs the handler the application registered for it, when the table's rule holds in the
// application's state. While the main image window shows the before image every command is refused
// with a beep.

#include <cstdint>
#include <functional>
#include <map>

#include "app/commands/AppCommandTable.h"

class CAppCommandDispatcher {
public:
    /// Runs one command; gets the command id (the recent-file range passes each id).
    using Handler = std::function<void(uint16_t command)>;

    /// What became of a command.
    enum Outcome {
        kRan,       ///< its handler ran
        kRefused,   ///< its rule did not hold, or the table does not know it: nothing happened
        kBeeped,    ///< the before image was showing: a beep, nothing else
        kNoHandler, ///< enabled, but the application registered no handler
    };

    /// Registers (or with an empty handler removes) the handler of a command of the table.
    void SetHandler(uint16_t command, Handler handler);
    /// Registers the handler of every command from first to last.
    void SetRangeHandler(uint16_t first, uint16_t last, Handler handler);
    /// The simple beep of a refused command.
    void SetBeep(std::function<void()> beep) { m_beep = std::move(beep); }
    /// Gives the keyboard focus back to the main window's image area before a command runs.
    void SetFocusImage(std::function<void()> focus) { m_focusImage = std::move(focus); }

    /// Routes a command in that state: the beep while the before image shows; otherwise the focus goes
    /// back to the image area and the command's handler runs when its rule holds. UI thread only.
    Outcome Dispatch(uint16_t command, const APP_COMMAND_STATE& state) const;

private:
    std::map<uint16_t, Handler> m_handlers;
    std::function<void()> m_beep;
    std::function<void()> m_focusImage;
};
