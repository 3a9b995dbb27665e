// The Amount and Bypass shared by the host's main thread (parameter sets, state load and save), the editor
// and the audio thread, published without locks behind two sequence counters. Main-thread writers may spin
// briefly while the audio thread holds the state; the audio thread never spins, retries or waits: it reads
// with one attempt and writes back with single compare-and-swap attempts. Allocates nothing.
#pragma once

#include <atomic>
#include <cstdint>

namespace zrv::monodial {

class PublishedState {
public:
    PublishedState();
    PublishedState(const PublishedState&) = delete;
    PublishedState& operator=(const PublishedState&) = delete;

    // Single-word readers, any thread.
    double amount() const;
    bool bypassed() const { return (bypassState.load() & 1u) != 0; }
    std::uint64_t bypassWord() const { return bypassState.load(); }
    std::uint64_t packedWord() const { return packedState.load(); }
    std::uint64_t amountRevision() const { return amountRevisions.load(); }
    std::uint64_t bypassRevision() const { return bypassRevisions.load(); }
    std::uint64_t stateSequenceValue() const { return stateSequence.load(); }

    // Amount and Bypass that belonged together, from the one packed word (for saving).
    struct Snapshot {
        double amount;
        bool bypass;
    };
    Snapshot snapshot() const;

    // Main-thread writes. `countRevision` adds one to the parameter's revision counter when the value
    // changes (host parameter sets); the editor's own writes pass false. The Bypass word's counter grows on
    // every Bypass write, changed or not. Amounts are stored as given.
    void writeAmount(double normalized, bool countRevision);
    void writeBypass(bool on, bool countRevision);
    // A loaded state: both values, and both revision counters grow by one.
    void load(bool bypass, double normalized);
    // Undo/redo step: writes `value` only if the parameter's revision counter still equals `revision` and
    // the published value equals `expected` (Bypass as 1.0 or 0.0). Power writes Bypass on for value >= 0.5.
    bool compareAndWrite(bool power, double expected, std::uint64_t revision, double value);

    // Audio thread: one read attempt at the start of a block.
    struct AudioRead {
        bool clean = false;
        std::uint64_t stateWord = 0;
        std::uint64_t bypassWordSeen = 0;
        std::uint64_t amountWord = 0;
        double amount = 0.5;
        bool bypass = false;
    };
    AudioRead audioRead() const;
    // Audio thread: publishes the block's automation result, only after a clean read and only when
    // something changed; a main-thread writer that got in first wins and nothing is written.
    // Returns whether the write-back went through.
    bool audioWriteBack(const AudioRead& start, double finalAmount, bool finalBypass, bool amountPointChanged,
                        bool bypassPointToggled);

    // Bits of the packed word.
    static std::uint64_t pack(std::uint64_t bypassWord, std::uint64_t amountBits);

private:
    std::uint64_t acquireState();
    void releaseState(std::uint64_t even) { stateSequence.store(even + 2, std::memory_order_release); }
    void storeAmount(double normalized); // caller holds stateSequence
    void storeBypass(bool on);           // caller holds stateSequence
    void republish();                    // caller holds stateSequence

    std::atomic<std::uint64_t> bypassState{0};
    std::atomic<std::uint64_t> packedState;
    std::atomic<std::uint64_t> amountBits; // the normalized Amount's bit pattern
    std::atomic<std::uint64_t> amountSequence{0};
    std::atomic<std::uint64_t> stateSequence{0};
    std::atomic<std::uint64_t> amountRevisions{0};
    std::atomic<std::uint64_t> bypassRevisions{0};
};

} // namespace zrv::monodial
