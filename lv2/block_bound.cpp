/*
 * Turns the host's feature array into one block length. It first finds the URID map and the
 * options array, then asks the map for the numbers of two keys and two value types, and scans the
 * options with them. A stated maximum is taken or refused as it stands, while a nominal length can
 * only raise the default for the rate.
 */
#include "lv2/block_bound.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace zrv::monodial::lv2 {
namespace {

constexpr std::int64_t kEngineMaxBlock = 65536;

// An integer option's value; other types (and malformed sizes) are not an answer.
std::optional<std::int64_t> integerValue(const LV2_Options_Option& option, LV2_URID intType,
                                         LV2_URID longType) {
    if (option.value == nullptr) return std::nullopt;
    if (option.type == intType && option.size == sizeof(std::int32_t)) {
        std::int32_t v = 0;
        // Copied bytewise because the option's value is an untyped pointer with no promise of
        // alignment.
        std::memcpy(&v, option.value, sizeof v);
        return v;
    }
    if (option.type == longType && option.size == sizeof(std::int64_t)) {
        std::int64_t v = 0;
        std::memcpy(&v, option.value, sizeof v);
        return v;
    }
    return std::nullopt;
}

} // namespace

std::int32_t defaultMaxBlock(double sampleRate) {
    return sampleRate >= 88200.0 ? 4096 : 2048;
}

BlockBound readBlockBound(double sampleRate, const LV2_Feature* const* features) {
    const LV2_URID_Map* map = nullptr;
    const LV2_Options_Option* options = nullptr;
    for (const LV2_Feature* const* f = features; f != nullptr && *f != nullptr; ++f) {
        if ((*f)->URI == nullptr) continue;
        if (std::strcmp((*f)->URI, LV2_URID__map) == 0) map = static_cast<const LV2_URID_Map*>((*f)->data);
        if (std::strcmp((*f)->URI, LV2_OPTIONS__options) == 0)
            options = static_cast<const LV2_Options_Option*>((*f)->data);
    }
    const std::int32_t fallback = defaultMaxBlock(sampleRate);
    // Option keys and types are numbers the host assigns, so without its map the options cannot be
    // read.
    if (map == nullptr || map->map == nullptr || options == nullptr) return {true, fallback};

    const LV2_URID maxKey = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
    const LV2_URID nominalKey = map->map(map->handle, LV2_BUF_SIZE__nominalBlockLength);
    const LV2_URID intType = map->map(map->handle, LV2_ATOM__Int);
    const LV2_URID longType = map->map(map->handle, LV2_ATOM__Long);
    std::optional<std::int64_t> maxLength, nominalLength;
    for (const LV2_Options_Option* o = options; o->key != 0 || o->value != nullptr; ++o) {
        // Key 0 is skipped because the map answers 0 for a URI it cannot map, and such a key must
        // not match an option.
        if (o->context != LV2_OPTIONS_INSTANCE || o->key == 0) continue;
        if (o->key == maxKey) maxLength = integerValue(*o, intType, longType);
        if (o->key == nominalKey) nominalLength = integerValue(*o, intType, longType);
    }

    const auto inRange = [](std::int64_t v) { return v >= 1 && v <= kEngineMaxBlock; };
    if (maxLength) {
        // Checked in 64 bits, before the narrowing cast: a Long of 4294967297 would otherwise
        // become 1 and pass.
        if (!inRange(*maxLength)) return {false, 0};
        return {true, static_cast<std::int32_t>(*maxLength)};
    }
    if (nominalLength) {
        if (!inRange(*nominalLength)) return {false, 0};
        // At 48000 Hz a nominal 512 gives 2048, and a nominal 8192 gives 8192.
        return {true, std::max(fallback, static_cast<std::int32_t>(*nominalLength))};
    }
    return {true, fallback};
}

} // namespace zrv::monodial::lv2
