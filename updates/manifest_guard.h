// Structural guard for the update manifest: a SAX handler that aborts the parse as soon as the document
// leaves the small shape a manifest can have (unsigned integers, strings, objects, arrays; bounded depth,
// width and string length; no duplicate keys), so no value tree is ever built for a hostile body.
// One guard per parse; any thread; allocates only the key sets of open objects.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zrv::updates {

class Guard {
public:
    static constexpr std::size_t maxDepth = 8;
    static constexpr std::uint64_t maxElements = 64;
    static constexpr std::uint64_t maxKeys = 16;
    static constexpr std::size_t maxStringBytes = 64;

    using json = nlohmann::json;

    bool null() { return false; }
    bool boolean(bool) { return false; }
    bool number_integer(json::number_integer_t) { return false; }
    bool number_float(json::number_float_t, const json::string_t&) { return false; }
    bool binary(json::binary_t&) { return false; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    bool number_unsigned(json::number_unsigned_t) { return value(); }
    bool string(json::string_t& text);
    bool key(json::string_t& text);
    bool start_object(std::size_t) { return open(Kind::object); }
    bool start_array(std::size_t) { return open(Kind::array); }
    bool end_object() { return close(Kind::object); }
    bool end_array() { return close(Kind::array); }

private:
    enum class Kind { object, array };
    struct Frame {
        Kind kind = Kind::object;
        std::uint64_t members = 0;
        std::vector<std::string> keys; // at most maxKeys, so a linear search is cheapest
    };

    bool value();
    bool open(Kind kind);
    bool close(Kind kind);

    std::array<Frame, maxDepth> frames_;
    std::size_t depth_ = 0;
};

} // namespace zrv::updates
