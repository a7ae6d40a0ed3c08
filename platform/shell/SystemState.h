#pragma once
// Things the Windows programs ask the system that have no counterpart here: elevation and the
// system's sounds. Kept as calls so that callers read the same; they do nothing.

namespace shell {

/// True when the process runs as the superuser.
bool isProcessElevated();
/// Whether the system asks before raising a program's rights: never here (false).
bool isElevationPromptEnabled();

/// The system sounds a program may play.
enum class SystemSound { defaultBeep, hand, question, exclamation, asterisk };
/// Plays nothing: the desktop gives no common sound call (kept so callers read the same).
void playSystemSound(SystemSound sound);

} // namespace shell
