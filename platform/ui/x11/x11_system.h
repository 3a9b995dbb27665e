// What the X11 backend asks of the desktop beyond the window: opening an address in the user's browser or
// mail program, and the display's scale factor. Main thread; never throws.
#pragma once

#include <string_view>

#include <sys/types.h>

struct _XDisplay;

namespace zrv::platform::x11 {

// Starts `xdg-open ADDRESS` with an argument vector (no shell, so the address cannot become a command),
// with nothing of the host but standard input, output and error, the default signal mask and dispositions,
// in a session of its own. Answers the child's process id, or 0 when it did not start. The child is
// reaped later by reapChildren.
pid_t openAddress(std::string_view address) noexcept;

// Collects finished children of openAddress without waiting; the backend calls it from its timer.
void reapChildren() noexcept;

// What became of a child of openAddress as of the last reapChildren. A finished child is forgotten once
// asked about. A child reaped by someone else (a host that ignores SIGCHLD) counts as succeeded: its
// status cannot be known, and the opener rarely fails.
enum class ChildOutcome { running, succeeded, failed };
ChildOutcome takeOutcome(pid_t child) noexcept;

// Nobody will ask about `child`: it is reaped without being remembered.
void forgetChild(pid_t child) noexcept;

// The scale factor of the display from its Xft.dpi resource (96 dpi = 1); 1 when unset or unreadable,
// clamped to 1 … 4 so a broken resource cannot make the editor unusable.
double scaleFactor(_XDisplay* display) noexcept;

// Parses the Xft.dpi line out of a resource-manager text; 0 when absent or malformed.
double xftDpi(std::string_view resources) noexcept;

} // namespace zrv::platform::x11
