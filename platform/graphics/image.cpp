/*
 * Turns pixel data into Cairo image surfaces, whether decoded from PNG, copied from a buffer or
 * laid over one, and reads them back as sizes, raw pixels and PNG files. Each way of making an
 * image builds a surface and hands it to adopt(), which checks it, brings it to ARGB32 and gives
 * its ownership to an Impl held by a shared pointer. A failure on the way, exceptions included,
 * ends as a null image, for which the accessors answer 0, null or false. Cairo reports errors
 * through a status and not a null pointer, so even a failed surface is destroyed.
 */
#include "platform/graphics/image.h"

#include "platform/graphics/cairo_bridge.h"
#include "platform/graphics/image_impl.h"

#include <cstring>
#include <new>

namespace zrv::platform {
namespace {

// The 32767 limit is tested before tightStride(), so width * 4 cannot overflow. Example: a width
// of 10 needs a stride of at least 40; 42 is refused as no multiple of 4, and 44 passes.
bool validPixels(const std::uint8_t* pixels, int width, int height, int stride) {
    return pixels != nullptr && width > 0 && height > 0 && width <= 32767 && height <= 32767 &&
           stride >= tightStride(width) && stride % 4 == 0;
}

// Takes ownership of `surface` and answers an image of it in ARGB32 (decoders may hand back RGB24).
Image::Impl* adopt(cairo_surface_t* surface) {
    // A failed decode arrives as a surface in an error state, so this is where a missing or
    // damaged PNG becomes null.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    if (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) {
        const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
        cairo_surface_t* converted = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_t* cr = cairo_create(converted);
        // SOURCE replaces the new surface's pixels instead of blending over them; RGB24 has no
        // alpha and comes out opaque.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, surface, 0, 0);
        cairo_paint(cr);
        // Read before the context goes, since errors from creating it and from painting are kept
        // in its status.
        const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        if (!ok || cairo_surface_status(converted) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(converted);
            return nullptr;
        }
        surface = converted;
    }
    // Pending drawing must reach memory before pixels() hands out the raw data pointer.
    cairo_surface_flush(surface);
    // The Impl starts without a surface, so when its allocation fails the surface still belongs to
    // this function.
    auto* impl = new (std::nothrow) Image::Impl(nullptr);
    if (impl == nullptr) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    impl->surface = surface;
    return impl;
}

struct ByteReader {
    std::span<const std::uint8_t> bytes;
    std::size_t offset = 0;
};

// Cairo wants exactly `length` bytes or an error, so a short remainder is refused whole. The
// offset never passes the size, so the subtraction cannot wrap: with 10 bytes and offset 8, a
// request for 4 fails.
cairo_status_t readBytes(void* closure, unsigned char* data, unsigned int length) {
    auto* reader = static_cast<ByteReader*>(closure);
    if (reader->bytes.size() - reader->offset < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, reader->bytes.data() + reader->offset, length);
    reader->offset += length;
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

Image Image::readPng(const std::string& path) noexcept {
    try {
        // If the shared pointer cannot allocate its count it deletes the Impl, and the surface
        // with it, before throwing.
        std::shared_ptr<Impl> impl(adopt(cairo_image_surface_create_from_png(path.c_str())));
        return impl ? Image(std::move(impl)) : Image();
    } catch (...) {
        return Image();
    }
}

Image Image::readPng(std::span<const std::uint8_t> bytes) noexcept {
    try {
        ByteReader reader{bytes};
        std::shared_ptr<Impl> impl(adopt(cairo_image_surface_create_from_png_stream(readBytes, &reader)));
        return impl ? Image(std::move(impl)) : Image();
    } catch (...) {
        return Image();
    }
}

Image Image::copyOfPixels(const std::uint8_t* pixels, int width, int height, int stride) noexcept {
    if (!validPixels(pixels, width, height, stride)) return Image();
    try {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface);
            return Image();
        }
        cairo_surface_flush(surface);
        unsigned char* data = cairo_image_surface_get_data(surface);
        const int ownStride = cairo_image_surface_get_stride(surface);
        // Cairo picks its own stride, so the two buffers may differ in row spacing and are copied
        // row by row, leaving out any padding.
        for (int y = 0; y < height; ++y)
            std::memcpy(data + static_cast<std::ptrdiff_t>(y) * ownStride,
                        pixels + static_cast<std::ptrdiff_t>(y) * stride,
                        static_cast<std::size_t>(width) * 4);
        // Cairo must be told of pixels written behind its back before it uses the surface again.
        cairo_surface_mark_dirty(surface);
        std::shared_ptr<Impl> impl(adopt(surface));
        return impl ? Image(std::move(impl)) : Image();
    } catch (...) {
        return Image();
    }
}

Image Image::overPixels(const std::uint8_t* pixels, int width, int height, int stride) noexcept {
    if (!validPixels(pixels, width, height, stride)) return Image();
    try {
        // Cairo never writes through a source surface; the cast only meets its signature.
        cairo_surface_t* surface = cairo_image_surface_create_for_data(
            const_cast<unsigned char*>(pixels), CAIRO_FORMAT_ARGB32, width, height, stride);
        // The format is already ARGB32, so adopt() keeps this very surface and the image goes on
        // reading the caller's memory.
        std::shared_ptr<Impl> impl(adopt(surface));
        return impl ? Image(std::move(impl)) : Image();
    } catch (...) {
        return Image();
    }
}

int Image::width() const noexcept {
    return impl_ ? cairo_image_surface_get_width(impl_->surface) : 0;
}
int Image::height() const noexcept {
    return impl_ ? cairo_image_surface_get_height(impl_->surface) : 0;
}
int Image::stride() const noexcept {
    return impl_ ? cairo_image_surface_get_stride(impl_->surface) : 0;
}

const std::uint8_t* Image::pixels() const noexcept {
    return impl_ ? cairo_image_surface_get_data(impl_->surface) : nullptr;
}

bool Image::writePng(const std::string& path) const noexcept {
    return impl_ && cairo_surface_write_to_png(impl_->surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

bool writePng(const std::string& path, const std::uint8_t* pixels, int width, int height,
              int stride) noexcept {
    const Image image = Image::overPixels(pixels, width, height, stride);
    return image.writePng(path);
}

// The surface is only lent: the image and its copies keep it alive, and the caller must not
// destroy it.
cairo_surface_t* cairoSurfaceOf(const Image& image) noexcept {
    return image.impl() ? image.impl()->surface : nullptr;
}

} // namespace zrv::platform
