// Colour gradients: a list of stops (location 0 ... 1, colour) drawn by a GraphicsContext between two points
// (linear) or two circles (radial), without extension beyond either end. Any thread; construction allocates.
#pragma once

#include "platform/graphics/geometry.h"

#include <initializer_list>
#include <span>
#include <vector>

namespace zrv::platform {

struct GradientStop {
    double location = 0.0;
    Color color{};
};

class Gradient {
public:
    Gradient() = default;
    Gradient(std::initializer_list<GradientStop> stops) : stops_(stops) {}
    explicit Gradient(std::span<const GradientStop> stops) : stops_(stops.begin(), stops.end()) {}

    std::span<const GradientStop> stops() const noexcept { return stops_; }

private:
    std::vector<GradientStop> stops_;
};

} // namespace zrv::platform
