// Glyph path strings: arbitrary bytes, terminated right after the input so any read beyond it is caught,
// must parse or be refused without crashing; a parsed path starts with a move and closes only what it began.
#include "editor/glyphs.h"

#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto text = std::make_unique<char[]>(size + 1);
    std::memcpy(text.get(), data, size);
    text[size] = '\0';
    const auto path = zrv::monodial::editor::glyphPath(text.get());
    if (!path) return 0;
    using Kind = zrv::platform::Path::Kind;
    const auto elements = path->elements();
    if (!elements.empty() && elements.front().kind != Kind::move) __builtin_trap();
    for (const auto& e : elements)
        if (e.kind == Kind::arc || e.kind == Kind::cubic) __builtin_trap(); // the syntax has neither
    if (std::memchr(text.get(), 'Z', size) == nullptr)
        for (const auto& e : elements)
            if (e.kind == Kind::close) __builtin_trap();
    return 0;
}
