/*
 * Checks an update manifest in two passes and reduces it to one of three result codes. A streaming
 * pass with Guard rejects unfit shapes before the second pass builds a value tree; the tree is
 * then checked field by field. Each release entry is validated before those for other platforms or
 * channels are skipped, so one bad entry anywhere fails the whole manifest. Exceptions from
 * parsing or allocation end in select, which turns them into resultFailed.
 */
#include "updates/release_selection.h"

#include "updates/manifest_guard.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <set>
#include <string>
#include <tuple>

namespace zrv::updates {

namespace {

using json = nlohmann::json;

// Equal size plus presence of each distinct name means exactly these keys, so an unknown extra key
// fails as surely as a missing one.
bool fields(const json& value, std::initializer_list<const char*> names) {
    if (!value.is_object() || value.size() != names.size()) return false;
    return std::all_of(names.begin(), names.end(), [&](const char* name) { return value.contains(name); });
}

// On failure `out` may already hold the leading components, so callers must use it only after
// true.
bool triplet(const json& value, Triplet& out, std::uint64_t limit) {
    if (!value.is_array() || value.size() != 3) return false;
    for (std::size_t i = 0; i < 3; ++i) {
        const json& component = value[i];
        if (!component.is_number_unsigned()) return false;
        const auto number = component.get<std::uint64_t>();
        if (number > std::numeric_limits<std::uint32_t>::max() || number > limit) return false;
        out[i] = static_cast<std::uint32_t>(number);
    }
    return true;
}

bool slug(std::string_view text) {
    if (text.empty() || text.size() > 64 || text.front() == '-' || text.back() == '-') return false;
    char previous = 0;
    for (const char c : text) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        // A hyphen passes only after a non-hyphen: "a-b" is accepted, "a--b" fails at its second
        // hyphen.
        if (!alnum && !(c == '-' && previous != '-')) return false;
        previous = c;
    }
    return true;
}

// Platforms a release may name. Linux builds exist only for x86_64, as VST3 and as LV2.
bool validPlatform(const std::string& os, const std::string& format, const std::string& arch) {
    if (os == "linux") return (format == "vst3" || format == "lv2") && arch == "x86_64";
    if (os != "windows" && os != "macos") return false;
    if (format == "vst3") return arch == "x86_64" || (os == "macos" && arch == "arm64");
    if (format == "au") return os == "macos" && (arch == "x86_64" || arch == "arm64");
    return false;
}

int choose(std::string_view bytes, const Identity& identity, const Target& target) {
    if (bytes.empty() || bytes.size() > manifestByteLimit) return resultFailed;
    // The JSON lexer takes a NUL byte as the end of input, so text after one would otherwise go
    // unnoticed.
    if (bytes.find('\0') != std::string_view::npos) return resultFailed;
    // The JSON library silently skips a UTF-8 byte order mark, hence the explicit refusal.
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return resultFailed;
    if (!slug(identity.product) || identity.sequence == 0) return resultFailed;

    Guard guard;
    // This must run before the tree is built: json::parse keeps just one of two equal keys, so
    // duplicates could no longer be detected in `root`. The `true` makes trailing text an error,
    // the `false` disallows comments.
    if (!json::sax_parse(bytes.begin(), bytes.end(), &guard, json::input_format_t::json, true, false))
        return resultFailed;
    const json root = json::parse(bytes.begin(), bytes.end(), nullptr, true, false);

    if (!fields(root, {"schema", "product", "releases"})) return resultFailed;
    const json& schema = root["schema"];
    if (!schema.is_number_unsigned() || schema.get<std::uint64_t>() != 1) return resultFailed;
    const json& product = root["product"];
    if (!product.is_string() || product.get_ref<const std::string&>() != identity.product)
        return resultFailed;
    const json& releases = root["releases"];
    if (!releases.is_array()) return resultFailed;

    // Sequences in the manifest are never zero, so 0 can stand for "no usable newer release".
    std::uint32_t best = 0;
    bool currentSupported = false;
    bool newerBlocked = false;
    std::set<std::tuple<std::string, std::string, std::string, bool>> seenChannel;
    std::set<std::tuple<std::string, std::string, std::string, std::uint32_t>> seenSequence;

    for (const json& release : releases) {
        if (!fields(release, {"os", "format", "arch", "channel", "sequence", "version", "min_os"}))
            return resultFailed;
        const json &osValue = release["os"], &formatValue = release["format"], &archValue = release["arch"],
                   &channelValue = release["channel"];
        if (!osValue.is_string() || !formatValue.is_string() || !archValue.is_string() ||
            !channelValue.is_string())
            return resultFailed;
        const auto& os = osValue.get_ref<const std::string&>();
        const auto& format = formatValue.get_ref<const std::string&>();
        const auto& arch = archValue.get_ref<const std::string&>();
        const auto& channel = channelValue.get_ref<const std::string&>();
        const bool isBeta = channel == "beta";

        if (!validPlatform(os, format, arch)) return resultFailed;
        if (channel != "stable" && !isBeta) return resultFailed;

        const json& sequenceValue = release["sequence"];
        if (!sequenceValue.is_number_unsigned()) return resultFailed;
        const auto sequence64 = sequenceValue.get<std::uint64_t>();
        if (sequence64 == 0 || sequence64 > std::numeric_limits<std::uint32_t>::max()) return resultFailed;
        const auto sequence = static_cast<std::uint32_t>(sequence64);

        Triplet version{}, minOs{};
        if (!triplet(release["version"], version, 999999999) ||
            !triplet(release["min_os"], minOs, 4294967295))
            return resultFailed;
        // Major version 0 and the beta channel must go together: a stable 0.9.0 fails, and so does
        // a beta 1.0.0.
        if (isBeta != (version[0] == 0)) return resultFailed;

        // One stable and one beta release per platform, and no sequence twice on a platform.
        if (!seenChannel.emplace(os, format, arch, isBeta).second) return resultFailed;
        if (!seenSequence.emplace(os, format, arch, sequence).second) return resultFailed;

        if (os != target.os || format != target.format || arch != target.arch) continue;
        // A stable build passes over betas, while a beta build weighs both channels.
        if (isBeta && !identity.beta) continue;

        // The entry with this build's own sequence must agree with it in channel and version, or
        // the manifest is not believed.
        if (sequence == identity.sequence) {
            if (isBeta != identity.beta || version != identity.version) return resultFailed;
            currentSupported = target.osVersion >= minOs;
        } else if (sequence > identity.sequence) {
            // Sequence and version must rise together: for a build 2.0.0 with sequence 2, an entry
            // with sequence 3 and version 2.0.0 fails.
            if (!(version > identity.version)) return resultFailed;
            if (target.osVersion >= minOs)
                best = std::max(best, sequence);
            else
                newerBlocked = true;
        }
    }

    if (best != 0) return resultNewerAvailable;
    // Up to date needs this build's own entry, supported on the running system, and no newer entry
    // held back by min_os. The second condition matters for beta builds, which can match two
    // entries: with beta 0.9.0 (sequence 5) supported and stable 1.0.0 (sequence 6) needing a
    // later system, the result is resultFailed.
    return currentSupported && !newerBlocked ? resultUpToDate : resultFailed;
}

} // namespace

int select(std::string_view bytes, const Identity& identity, const Target& target) noexcept {
    try {
        return choose(bytes, identity, target);
    } catch (...) {
        return resultFailed;
    }
}

} // namespace zrv::updates
