// The editor's only way to the effect: read Amount and Bypass, open an edit, set values inside it, close it,
// and apply guarded undo/redo steps. "Power" is the editor's word for Bypass off. Main (UI) thread only;
// the effect turns these calls into the host's begin/perform/end edit protocol.
#pragma once

#include <cstdint>

namespace zrv::monodial {

class KnobClient {
public:
    virtual double amount() const = 0;
    virtual void beginKnobEdit() = 0;
    virtual void setKnobAmount(double normalized) = 0;
    virtual void endKnobEdit() = 0;
    virtual bool bypassed() const = 0;
    virtual void beginPowerEdit() = 0;
    virtual void setPowerBypass(bool bypass) = 0;
    virtual void endPowerEdit() = 0;
    // Counter of changes made outside the editor's own edits (host automation, parameter sets, state loads).
    virtual std::uint64_t historyRevision(bool power) const = 0;
    // Writes `value` only inside an open edit of the matching parameter, and only while the revision and
    // the published value are still `revision` and `expected`; true when the value then stands.
    virtual bool setHistoryValue(bool power, double expected, std::uint64_t revision, double value) = 0;

protected:
    // The editor never deletes the effect through this face.
    ~KnobClient() = default;
};

} // namespace zrv::monodial
