/*
 * Fills a rule one unit thick, centred across the shorter side of the bounds; a square counts as
 * wide and gets a horizontal one.
 */
#include "platform/ui/box.h"

#include "platform/graphics/context.h"
#include "platform/ui/theme.h"

namespace zrv::platform {

void Separator::drawRect(GraphicsContext& context, Rect) {
    const Rect b = bounds();
    context.setFillColor(theme::palette(*this).separator);
    if (b.width >= b.height)
        context.fillRect({b.x, b.midY() - 0.5, b.width, 1});
    else
        context.fillRect({b.midX() - 0.5, b.y, 1, b.height});
}

} // namespace zrv::platform
