// The general pasteboard as the editor sees it: plain text only. Writes can be refused (false); reading
// may have to wait for another program, so requestString answers through a callback, possibly later on
// the UI thread. UI thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zrv::platform {

class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    // Empties the pasteboard; answers the new change count.
    virtual long clearContents() = 0;
    // Puts UTF-8 text on it; false when the pasteboard refused the write.
    virtual bool setString(std::string_view text) = 0;
    // Text available now without waiting (ours, or a backend's cached copy).
    virtual std::optional<std::string> string() const = 0;
    // The current text, or nullopt when there is none; `done` runs exactly once.
    virtual void requestString(std::function<void(std::optional<std::string>)> done) { done(string()); }
    virtual long changeCount() const = 0;
};

} // namespace zrv::platform
