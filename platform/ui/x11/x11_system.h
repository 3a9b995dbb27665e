// What the X11 backend asks of the desktop beyond the window: opening an address in the user's browser or
// mail program, and the display's scale factor. Main thread; never throws.
#pragma once

#include <string_view>

struct _XDisplay;

namespace zrv::platform::x11 {

// Starts `xdg-open ADDRESS` with an argument vector (no shell, so the address cannot become a command)
// and answers whether the program started. The child is reaped later by reapChildren.
bool openAddress(std::string_view address) noexcept;

// Collects finished children of openAddress without waiting; the backend calls it from its timer.
void reapChildren() noexcept;

// The scale factor of the display from its Xft.dpi resource (96 dpi = 1); 1 when unset or unreadable,
// clamped to 1 … 4 so a broken resource cannot make the editor unusable.
double scaleFactor(_XDisplay* display) noexcept;

// Parses the Xft.dpi line out of a resource-manager text; 0 when absent or malformed.
double xftDpi(std::string_view resources) noexcept;

} // namespace zrv::platform::x11
