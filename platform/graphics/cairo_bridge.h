// For backends inside platform/ only (never included by the editor): the Cairo objects behind the graphics
// types, so a window backend can draw into its own Cairo surface and hand the result to views.
#pragma once

#include "platform/graphics/context.h"
#include "platform/graphics/image.h"

#include <cairo.h>

#include <memory>

namespace zrv::platform {

// A context drawing through `cr` (referenced, not copied; its transform at this call is the default user
// space). Null when memory runs out or `cr` is null or in an error state.
std::unique_ptr<GraphicsContext> contextOverCairo(cairo_t* cr) noexcept;
cairo_t* cairoOf(GraphicsContext& context) noexcept;
// The image surface of an image (ARGB32); null for a null image. Valid while the image lives.
cairo_surface_t* cairoSurfaceOf(const Image& image) noexcept;

} // namespace zrv::platform
