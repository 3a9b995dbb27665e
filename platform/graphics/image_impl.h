// The Cairo surface behind an Image (platform/graphics sources only).
#pragma once

#include "platform/graphics/image.h"

#include <cairo.h>

namespace zrv::platform {

struct Image::Impl {
    cairo_surface_t* surface = nullptr; // ARGB32 image surface, owned
    explicit Impl(cairo_surface_t* s) noexcept : surface(s) {}
    ~Impl() { cairo_surface_destroy(surface); }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
};

} // namespace zrv::platform
