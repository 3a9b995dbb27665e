// One picture of a window together with the windows shown above it (a popover, the report panel), placed
// as they stand on the screen over a plain desktop. For the snapshot tool; main thread; allocates.
#pragma once

#include "platform/graphics/geometry.h"
#include "platform/ui/headless/headless.h"

#include <string>

namespace zrv::snapshot {

// The desktop behind the windows.
inline constexpr platform::Color kDesktop{58, 62, 66};

// Renders `window` and its visible child windows (children of children too) at `scale` pixels per point
// into one bitmap covering all of them with `margin` points around; false when nothing could be drawn.
bool composeWindows(const platform::Headless& backend, platform::Window& window, double scale, double margin,
                    platform::Bitmap& out);

} // namespace zrv::snapshot
