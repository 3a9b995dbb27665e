#include "tools/tessel-snapshot/face_snapshot.h"

#include <cmath>

namespace zrv::snapshot {

bool renderFace(monodial::editor::Skin& skin, const FaceOptions& options, Bitmap& out) {
    if (options.scale < 1 || options.scale > 8) return false;
    out.width = static_cast<int>(monodial::editor::designWidth) * options.scale;
    out.height = static_cast<int>(monodial::editor::designHeight) * options.scale;
    out.pixels.assign(static_cast<std::size_t>(out.width) * out.height * 4, 0);
    auto ctx = platform::GraphicsContext::overBitmap(out.pixels.data(), out.width, out.height,
                                                     platform::tightStride(out.width));
    if (!ctx) return false;
    // A flipped view: y down from the top edge, then the design space scaled onto the bitmap.
    ctx->translate(0.0, out.height);
    ctx->scale(options.scale, -options.scale);
    skin.paint(*ctx, options.value, options.on, options.showValue, options.pressed);
    return true;
}

} // namespace zrv::snapshot
