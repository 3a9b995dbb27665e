/*
 * Turns the alphabet's path strings into platform paths and measures lettering in glyph units.
 * glyphPath tracks the command, the current point and the subpath's start, and pulls operands
 * through a Reader whose cursor only moves forward and stops at the terminator. A failed operand
 * drops the whole path, so a caller gets a complete path or null. letteringWidth finds advances
 * through glyphIndex and takes the gap from letteringStyle.
 */
#include "editor/glyphs.h"

#include <new>

namespace zrv::monodial::editor {
namespace {

using platform::Point;

bool isSeparator(char c) {
    return c == ' ' || c == ',';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Cursor over a zero-terminated string it does not own. Neither separators nor number characters
// match the terminator, so both loops end there.
struct Reader {
    const char* p;

    void skipSeparators() {
        while (isSeparator(*p))
            ++p;
    }

    // An optional "-" directly before digits with at most one "."; at least one digit. No "+", no exponent.
    bool number(double& out) {
        skipSeparators();
        const bool negative = *p == '-';
        if (negative) ++p;
        double value = 0.0;
        double place = 0.1;
        bool point = false;
        bool digits = false;
        for (;; ++p) {
            // Digits before the point shift value left, later ones are added at a shrinking place:
            // 4.45 gives 4, then 4.4, then 4.45.
            if (isDigit(*p)) {
                const int digit = *p - '0';
                if (point) {
                    value += digit * place;
                    place /= 10.0;
                } else {
                    value = value * 10.0 + digit;
                }
                digits = true;
            } else if (*p == '.' && !point) {
                point = true;
            } else {
                break; // a second "." starts the next number
            }
        }
        // A lone "-" or "." fails here with the cursor already moved on, so a caller must stop
        // rather than retry.
        if (!digits) return false;
        out = negative ? -value : value;
        return true;
    }

    bool point(Point& out) { return number(out.x) && number(out.y); }
};

} // namespace

int glyphIndex(char32_t character) noexcept {
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        if (alphabet[i].character == character) return static_cast<int>(i);
    return -1;
}

std::unique_ptr<platform::Path> glyphPath(const char* text) noexcept {
    if (text == nullptr) return nullptr;
    try {
        auto path = std::make_unique<platform::Path>();
        Reader in{text};
        Point current{}, start{};
        char command = 0;
        for (;;) {
            in.skipSeparators();
            if (*in.p == '\0') break;
            if (*in.p >= 'A' && *in.p <= 'Z') {
                command = *in.p++;
                if (command == 'Z') {
                    path->close();
                    // Closing returns to the subpath's start, so a following H or V takes its
                    // fixed coordinate from there. With the command cleared, bare operands after Z
                    // are rejected.
                    current = start;
                    command = 0;
                    continue;
                }
            }
            switch (command) {
            // "M1.1 3.2 3.35 1.05H3.85" moves to (1.1, 3.2), draws to (3.35, 1.05), then to (3.85,
            // 1.05).
            case 'M': {
                Point p;
                if (!in.point(p)) return nullptr;
                path->moveTo(p);
                current = start = p;
                command = 'L'; // further points draw lines
                break;
            }
            case 'L': {
                Point p;
                if (!in.point(p)) return nullptr;
                path->lineTo(p);
                current = p;
                break;
            }
            case 'H': {
                double x;
                if (!in.number(x)) return nullptr;
                current = {x, current.y};
                path->lineTo(current);
                break;
            }
            case 'V': {
                double y;
                if (!in.number(y)) return nullptr;
                current = {current.x, y};
                path->lineTo(current);
                break;
            }
            case 'Q': {
                Point control, end;
                if (!in.point(control) || !in.point(end)) return nullptr;
                path->quadTo(control, end);
                current = end;
                break;
            }
            default:
                return nullptr; // an unknown command, or operands with none
            }
        }
        return path;
    } catch (...) {
        // An exception leaving a noexcept function would end the program.
        return nullptr;
    }
}

LetteringStyle letteringStyle(bool small) noexcept {
    if (small) return {1.35, 0.8, 0.0, 0.0, 1.55};
    return {0.55, 1.1, -0.1045, 1.1, 1.65};
}

double letteringWidth(const wchar_t* text, bool small) noexcept {
    if (text == nullptr) return 0.0;
    double width = 0.0;
    int count = 0;
    for (const wchar_t* c = text; *c != L'\0'; ++c) {
        const int index = glyphIndex(static_cast<char32_t>(*c));
        if (index < 0) continue;
        width += alphabet[static_cast<std::size_t>(index)].advance;
        ++count;
    }
    // n glyphs have n - 1 gaps: "10" in the value style is 6.0 + 8.1 + 0.55 = 14.65. Skipped
    // characters add neither advance nor gap.
    if (count >= 2) width += (count - 1) * letteringStyle(small).spacing;
    return width;
}

} // namespace zrv::monodial::editor
