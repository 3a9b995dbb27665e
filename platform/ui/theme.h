// Colours of the toolkit's own controls in the light and dark appearances. Internal to platform/ui.
#pragma once

#include "platform/graphics/geometry.h"
#include "platform/ui/view.h"

namespace zrv::platform::theme {

// Holds the fixed colours the controls draw with, one table for each of two appearances. A view is
// resolved to its effective appearance, which selects a table that is built on first use and
// handed out by reference, so nothing is copied per draw. Both tables are filled by position, so a
// field added or moved here needs the same change in each.
struct Palette {
    Color label;
    Color secondaryLabel;
    Color disabledLabel;
    Color textBackground;
    Color border;
    Color bezel;
    Color bezelPressed;
    Color bezelBorder;
    Color accent;
    Color accentPressed;
    Color onAccent;
    Color separator;
    Color selection;
    Color caret;
    Color windowBackground;
    Color windowEdge;
};

inline const Palette& palette(Appearance appearance) {
    static const Palette light{
        {0, 0, 0, 217},       {0, 0, 0, 128},       {0, 0, 0, 64},        {255, 255, 255, 255},
        {0, 0, 0, 64},        {255, 255, 255, 255}, {222, 222, 222, 255}, {0, 0, 0, 48},
        {0, 122, 255, 255},   {0, 98, 214, 255},    {255, 255, 255, 255}, {0, 0, 0, 26},
        {179, 215, 255, 255}, {0, 0, 0, 255},       {236, 236, 236, 255}, {0, 0, 0, 40}};
    static const Palette dark{
        {255, 255, 255, 217}, {255, 255, 255, 140}, {255, 255, 255, 64},  {30, 30, 30, 255},
        {255, 255, 255, 56},  {101, 101, 101, 255}, {130, 130, 130, 255}, {0, 0, 0, 80},
        {10, 132, 255, 255},  {8, 110, 220, 255},   {255, 255, 255, 255}, {255, 255, 255, 40},
        {63, 99, 139, 255},   {255, 255, 255, 255}, {40, 40, 40, 255},    {255, 255, 255, 40}};
    // An appearance of inherited also gets the light table.
    return appearance == Appearance::dark ? dark : light;
}

inline const Palette& palette(const View& view) {
    return palette(view.effectiveAppearance());
}

// Scales the alpha the colour already has: 128 scaled by 128 gives 128 * 128 / 255 = 64, and 255
// leaves it unchanged.
inline Color withAlpha(Color c, std::uint8_t alpha) {
    c.alpha = static_cast<std::uint8_t>(c.alpha * alpha / 255);
    return c;
}

} // namespace zrv::platform::theme
