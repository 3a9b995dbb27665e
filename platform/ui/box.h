// A separator line: a one-point rule along the longer side of its frame. UI thread only.
#pragma once

#include "platform/ui/view.h"

namespace zrv::platform {

class Separator : public View {
public:
    explicit Separator(Rect frame = {}) : View(frame) {}
    void drawRect(GraphicsContext& context, Rect dirty) override;
};

} // namespace zrv::platform
