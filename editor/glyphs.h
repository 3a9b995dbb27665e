// The knob face's built-in stroke font: 21 glyphs as path strings in a small subset of the SVG path syntax
// (absolute M, L, H, V, Q, Z), parsed into paths once when the skin loads. Glyph units: x to the right,
// y downwards, vertical centre line at y = 6. Any thread; glyphPath allocates the path it returns.
#pragma once

#include "platform/graphics/path.h"

#include <array>
#include <memory>

namespace zrv::monodial::editor {

struct Glyph {
    char32_t character; // the wide character it draws
    float advance;      // horizontal advance in glyph units
    const char* path;
};

// The order is the order of the skin's parsed paths.
// clang-format off
inline constexpr std::array<Glyph, 21> alphabet{{
    {U'A', 9.6f, "M.9 11.6 4.45 1.1H5.25L8.8 11.6 M2.3 8H7.45"},
    {U'u', 7.7f, "M1 4.4V9.3Q1 11.6 3.1 11.6Q5 11.6 6.05 10.15 M6.2 4.4V11.4"},
    {U't', 5.7f, "M2.35 1.7V9.85Q2.35 11.65 4.8 11.25 M.4 4.5H4.75"},
    {U'o', 7.7f, "M3.35 4.35H4.4Q6.5 4.35 6.5 6.8V8.95Q6.5 11.5 4.3 11.5H3.25Q1.05 11.5 1.05 9.05V6.9Q1.05 4.35 3.35 4.35Z"},
    {U'+', 8.1f, "M1 7H6.9 M3.95 4.1V9.9"},
    {U'-', 8.1f, "M1 7H6.9"},
    {U'0', 8.1f, "M3 1H5.1Q7 1.75 7 3.5V9.1Q7 11.2 5.05 11.6H3Q1 11.2 1 9.2V3.6Q1 1.7 3 1Z"},
    {U'1', 6.0f, "M1.1 3.2 3.35 1.05H3.85V11.5 M1.2 11.5H5.5"},
    {U'2', 8.1f, "M1 3.2Q1.05 1 3.25 1H4.85Q7 1.2 7 3.35Q7 4.65 5.7 5.85L1 10.85V11.5H7.1"},
    {U'3', 8.1f, "M1.1 1.1H6.9V1.6L3.5 5.7H4.5Q7 5.7 7 8.35V9Q7 11.5 4.6 11.5H3Q1.1 11.5 1 9.8"},
    {U'4', 8.5f, "M6 11.6V.9H5.45L.9 8.25H7.75"},
    {U'5', 8.1f, "M6.9 1.1H1.3V5.65H4.6Q7 5.65 7 8.1V9.05Q7 11.5 4.7 11.5H3Q1.2 11.5 1 9.85"},
    {U'6', 8.1f, "M6.7 1.2H4.7Q1.1 1.2 1.1 5.4V9Q1.1 11.5 3.4 11.5H4.6Q7 11.5 7 8.9V8Q7 5.65 4.65 5.65H3.5Q1.1 5.65 1.1 8"},
    {U'7', 8.1f, "M1 1.1H7.1V1.7L2.9 11.6 M2.5 6.1H6"},
    {U'8', 8.1f, "M3.25 1H4.8Q6.9 1 6.9 3.2V3.7Q6.9 5.8 4.7 5.8H3.4Q1.15 5.8 1.15 3.7V3.2Q1.15 1 3.25 1Z M3.35 5.8H4.7Q7 5.8 7 8.15V9.1Q7 11.5 4.7 11.5H3.3Q1 11.5 1 9.1V8.15Q1 5.8 3.35 5.8Z"},
    {U'9', 8.1f, "M1.3 11.4H3.3Q6.9 11.4 6.9 7.2V3.5Q6.9 1 4.6 1H3.4Q1 1 1 3.6V4.5Q1 6.85 3.35 6.85H4.5Q6.9 6.85 6.9 4.5"},
    {U'.', 3.2f, "M1.35 11.3H1.45"},
    {U'O', 9.0f, "M3.15 1H5.75L7.8 2.8V9.85L5.75 11.6H3.05L1 9.8V2.85Z"},
    {U'N', 9.1f, "M1.05 11.55V1.1H1.6L7.85 11.5H8.15V1.05"},
    {U'F', 7.7f, "M1.2 11.6V1.05H6.9 M1.2 6.05H5.85"},
    {U'%', 10.0f, "M1.3 11.5 8.7 1 M2.3 1H3.2V3.5H1.3V1Z M7.7 9H8.6V11.5H6.7V9Z"},
}};
// clang-format on

// Index of the glyph drawing `character` in `alphabet`, or -1.
int glyphIndex(char32_t character) noexcept;

// Parses a zero-terminated path string into a new path; null when it is malformed (or null, or memory runs
// out). An empty string gives an empty path. Never reads past the terminator.
std::unique_ptr<platform::Path> glyphPath(const char* text) noexcept;

// Lettering styles: value (small = false) and small (the power label).
struct LetteringStyle {
    double spacing;
    double scale;
    double skew;
    double offsetX;
    double lineWidth;
};
LetteringStyle letteringStyle(bool small) noexcept;

// Width in glyph units (before scaling) of the characters of `text` that have a glyph: their advances plus
// the style's spacing between each two of them. 0 for null or glyph-less text.
double letteringWidth(const wchar_t* text, bool small) noexcept;

} // namespace zrv::monodial::editor
