#pragma once
// Things the Windows programs ask the system that have no counterpart here: elevation, the
// system's sounds and progress on the taskbar button. Kept as calls so that callers read the same;
// they do nothing.

#include <cstdint>

namespace shell {

/// True when the process runs as the superuser.
bool isProcessElevated();
/// Whether the system asks before raising a program's rights: never here (false).
bool isElevationPromptEnabled();

/// The system sounds a program may play.
enum class SystemSound { defaultBeep, hand, question, exclamation, asterisk };
/// Plays nothing: the desktop gives no common sound call (kept so callers read the same).
void playSystemSound(SystemSound sound);

/// States of the progress a program shows on its taskbar button.
enum class TaskbarProgressState { none, indeterminate, normal, error, paused };
/// Shows nothing: the desktops have no common taskbar progress (kept so callers read the same).
/// `window` is the program's top-level window handle.
void setTaskbarProgressState(const void* window, TaskbarProgressState state);
/// Shows nothing, like setTaskbarProgressState.
void setTaskbarProgressValue(const void* window, uint64_t completed, uint64_t total);

} // namespace shell
