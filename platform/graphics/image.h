// Immutable raster images in the pixel layout of pixels.h: decoded from PNG, copied from pixels, or made
// over a caller's buffer; and PNG writing. An Image is a counted reference: copies share the pixels.
// One thread at a time per image and its copies (drawing may keep a reduced copy with it); creation
// allocates, and so does the first draw at a smaller size.
#pragma once

#include "platform/graphics/pixels.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace zrv::platform {

class Image {
public:
    Image() noexcept = default; // a null image

    // Decodes a PNG file or PNG bytes of any colour type and depth; a null image when the file is missing or
    // unreadable or the data is not a PNG.
    static Image readPng(const std::string& path) noexcept;
    static Image readPng(std::span<const std::uint8_t> bytes) noexcept;

    // A new image holding a copy of `height` rows of `width` pixels (stride in bytes between rows). Null for
    // a size below 1, a stride below 4·width, a null pointer, or when memory runs out.
    static Image copyOfPixels(const std::uint8_t* pixels, int width, int height, int stride) noexcept;
    // An image over the caller's pixels, which must stay valid and unchanged while any copy of it lives.
    // `stride` must be a multiple of 4 and at least 4·width.
    static Image overPixels(const std::uint8_t* pixels, int width, int height, int stride) noexcept;

    explicit operator bool() const noexcept { return impl_ != nullptr; }
    int width() const noexcept; // pixels; 0 for a null image
    int height() const noexcept;
    int stride() const noexcept;
    const std::uint8_t* pixels() const noexcept; // row 0 first; null for a null image

    // Writes the image as an 8-bit RGBA PNG; false when the image is null or the file cannot be written.
    bool writePng(const std::string& path) const noexcept;

    struct Impl;
    const Impl* impl() const noexcept { return impl_.get(); }

private:
    explicit Image(std::shared_ptr<Impl> impl) noexcept : impl_(std::move(impl)) {}
    std::shared_ptr<Impl> impl_;
};

// Writes pixels in the layout of pixels.h as an 8-bit RGBA PNG; false on bad arguments or a write failure.
bool writePng(const std::string& path, const std::uint8_t* pixels, int width, int height,
              int stride) noexcept;

} // namespace zrv::platform
