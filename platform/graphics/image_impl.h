// The Cairo surface behind an Image (platform/graphics sources only).
#pragma once

#include "platform/graphics/image.h"

#include <cairo.h>

namespace zrv::platform {

struct Image::Impl {
    cairo_surface_t* surface = nullptr; // ARGB32 image surface, owned
    // The last area-averaged smaller copy drawn, kept while the image is drawn at that size again.
    cairo_surface_t* reduced = nullptr;
    int reducedWidth = 0;
    int reducedHeight = 0;

    explicit Impl(cairo_surface_t* s) noexcept : surface(s) {}
    ~Impl() {
        if (reduced != nullptr) cairo_surface_destroy(reduced);
        cairo_surface_destroy(surface);
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
};

} // namespace zrv::platform
