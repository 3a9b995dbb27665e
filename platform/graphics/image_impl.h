// The Cairo surface behind an Image (platform/graphics sources only).
#pragma once

#include "platform/graphics/image.h"

#include <cairo.h>

namespace zrv::platform {

struct Image::Impl {
    cairo_surface_t* surface = nullptr; // ARGB32 image surface, owned
    // The last area-averaged smaller copy drawn, on the device pixel grid, kept while the image is drawn
    // at the same size and sub-pixel position again.
    cairo_surface_t* reduced = nullptr;
    double reducedKey[4] = {0, 0, 0, 0}; // origin - first and scale, x then y

    explicit Impl(cairo_surface_t* s) noexcept : surface(s) {}
    ~Impl() {
        if (reduced != nullptr) cairo_surface_destroy(reduced);
        cairo_surface_destroy(surface);
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
};

} // namespace zrv::platform
