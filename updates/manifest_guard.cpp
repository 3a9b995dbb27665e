/*
 * Follows the parser's events with a fixed stack of open containers and returns false, which stops
 * the parse, once a limit is broken. Object members are counted by key(), so value() counts only
 * array elements, and open() counts a nested container as an element of the array around it.
 */
#include "updates/manifest_guard.h"

#include <algorithm>

namespace zrv::updates {

namespace {

bool plainText(const std::string& text) {
    return text.size() <= Guard::maxStringBytes && text.find('\0') == std::string::npos;
}

} // namespace

bool Guard::value() {
    if (depth_ == 0 || frames_[depth_ - 1].kind == Kind::object) return true;
    // Counts first, then compares: the 64th element passes, the 65th fails.
    return ++frames_[depth_ - 1].members <= maxElements;
}

bool Guard::string(json::string_t& text) {
    return plainText(text) && value();
}

bool Guard::key(json::string_t& text) {
    if (depth_ == 0 || frames_[depth_ - 1].kind != Kind::object || !plainText(text)) return false;
    Frame& frame = frames_[depth_ - 1];
    if (++frame.members > maxKeys) return false;
    if (std::find(frame.keys.begin(), frame.keys.end(), text) != frame.keys.end()) return false;
    frame.keys.push_back(text);
    return true;
}

bool Guard::open(Kind kind) {
    if (depth_ > 0 && frames_[depth_ - 1].kind == Kind::array) ++frames_[depth_ - 1].members;
    if (depth_ == maxDepth) return false;
    if (depth_ > 0 && frames_[depth_ - 1].kind == Kind::array && frames_[depth_ - 1].members > maxElements)
        return false;
    // Frames are reused, so the old keys must go, or a sibling object with the same keys would be
    // refused as holding duplicates.
    Frame& frame = frames_[depth_++];
    frame.kind = kind;
    frame.members = 0;
    frame.keys.clear();
    return true;
}

bool Guard::close(Kind kind) {
    if (depth_ == 0 || frames_[depth_ - 1].kind != kind) return false;
    --depth_;
    return true;
}

} // namespace zrv::updates
