/*
 * Holds Amount and Bypass in atomics guarded by sequence counters that are even at rest and odd
 * during a write. A writer claims stateSequence by raising it from even to odd, changes the single
 * values, rebuilds the packed word from them and then stores the next even number. Amount has a
 * counter of its own, claimed only while stateSequence is held. The audio side notes the counters
 * at the start of a block and can write back only if stateSequence still has the noted value.
 */
#include "face_common/published_state.h"

#include <bit>

namespace zrv::monodial {
namespace {

constexpr std::uint64_t kBypassBit = std::uint64_t{1} << 63;
constexpr std::uint64_t kNegativeZero = 0x8000000000000000u;
constexpr std::uint64_t kTwo = 0x4000000000000000u; // stands in for -0.0 so its sign never lands on Bypass

std::uint64_t bitsOf(double value) { return std::bit_cast<std::uint64_t>(value); }
double valueOf(std::uint64_t bits) { return std::bit_cast<double>(bits); }

// Bit 0 is the Bypass flag and the bits above it count writes. From 4 (off), switching on gives 7;
// switching on again gives 9, so a repeated write still changes the word.
std::uint64_t nextBypassWord(std::uint64_t old, bool on) { return (old & ~std::uint64_t{1}) + 2 + (on ? 1 : 0); }

std::uint64_t acquire(std::atomic<std::uint64_t>& sequence) {
    for (;;) {
        std::uint64_t even = sequence.load();
        if ((even & 1u) != 0) continue;
        if (sequence.compare_exchange_weak(even, even + 1)) return even;
    }
}

} // namespace

PublishedState::PublishedState() : packedState(bitsOf(0.5)), amountBits(bitsOf(0.5)) {}

double PublishedState::amount() const { return valueOf(amountBits.load()); }

std::uint64_t PublishedState::pack(std::uint64_t bypassWord, std::uint64_t bits) {
    // The sign bit is free for Bypass because a normalized Amount is not negative; -0.0 is the
    // exception, and 2.0 can replace it as it lies outside 0 ... 1.
    if (bits == kNegativeZero) bits = kTwo;
    return ((bypassWord & 1u) != 0 ? kBypassBit : 0) | (bits & ~kBypassBit);
}

PublishedState::Snapshot PublishedState::snapshot() const {
    const std::uint64_t packed = packedState.load();
    std::uint64_t bits = packed & ~kBypassBit;
    if (bits == kTwo) bits = kNegativeZero;
    return {valueOf(bits), (packed & kBypassBit) != 0};
}

std::uint64_t PublishedState::acquireState() { return acquire(stateSequence); }

void PublishedState::storeAmount(double normalized) {
    const std::uint64_t even = acquire(amountSequence);
    amountBits.store(bitsOf(normalized));
    amountSequence.store(even + 2, std::memory_order_release);
}

void PublishedState::storeBypass(bool on) {
    std::uint64_t old = bypassState.load();
    while (!bypassState.compare_exchange_weak(old, nextBypassWord(old, on))) {
    }
}

void PublishedState::republish() { packedState.store(pack(bypassState.load(), amountBits.load())); }

void PublishedState::writeAmount(double normalized, bool countRevision) {
    const std::uint64_t even = acquireState();
    // Must come before the store, while amount() still returns the old value.
    if (countRevision && normalized != amount()) amountRevisions.fetch_add(1);
    storeAmount(normalized);
    republish();
    releaseState(even);
}

void PublishedState::writeBypass(bool on, bool countRevision) {
    const std::uint64_t even = acquireState();
    if (countRevision && on != bypassed()) bypassRevisions.fetch_add(1);
    storeBypass(on);
    republish();
    releaseState(even);
}

void PublishedState::load(bool bypass, double normalized) {
    const std::uint64_t even = acquireState();
    // Counted even when the values are equal, so compareAndWrite refuses steps recorded before the
    // load.
    amountRevisions.fetch_add(1);
    bypassRevisions.fetch_add(1);
    storeBypass(bypass);
    storeAmount(normalized);
    republish();
    releaseState(even);
}

bool PublishedState::compareAndWrite(bool power, double expected, std::uint64_t revision, double value) {
    const std::uint64_t even = acquireState();
    const double current = power ? (bypassed() ? 1.0 : 0.0) : amount();
    const std::uint64_t revisionNow = power ? bypassRevision() : amountRevision();
    // The revision misses the editor's own writes, which are not counted, and the value misses a
    // change that was later reversed, so both are tested.
    if (revisionNow != revision || current != expected) {
        // Nothing was written: put the counter back to the value readers last saw.
        stateSequence.store(even, std::memory_order_release);
        return false;
    }
    if (power)
        storeBypass(value >= 0.5);
    else
        storeAmount(value);
    republish();
    releaseState(even);
    return true;
}

PublishedState::AudioRead PublishedState::audioRead() const {
    AudioRead read;
    read.stateWord = stateSequence.load();
    read.bypassWordSeen = bypassState.load();
    read.amountWord = amountSequence.load();
    if ((read.stateWord & 1u) != 0 || (read.amountWord & 1u) != 0) return read;
    const double value = valueOf(amountBits.load());
    // Unchanged counters show that no value was written between the loads. Bypass needs no counter
    // of its own here, as it is stored only while stateSequence is odd.
    if (stateSequence.load() != read.stateWord || amountSequence.load() != read.amountWord) return read;
    read.clean = true;
    read.amount = value;
    read.bypass = (read.bypassWordSeen & 1u) != 0;
    return read;
}

bool PublishedState::audioWriteBack(const AudioRead& start, double finalAmount, bool finalBypass,
                                    bool amountPointChanged, bool bypassPointToggled) {
    if (!start.clean) return false;
    const bool bypassDiffers = finalBypass != start.bypass;
    const bool amountDiffers = finalAmount != start.amount;
    // Points that switch Bypass on and off again leave the final value equal, yet the toggle must
    // still raise the revision.
    if (!bypassDiffers && !amountDiffers && !amountPointChanged && !bypassPointToggled) return false;

    std::uint64_t expectedState = start.stateWord;
    // Fails if a writer holds the state or has finished a write since the read; the block's result
    // is then dropped before any revision or value is touched.
    if (!stateSequence.compare_exchange_strong(expectedState, start.stateWord + 1)) return false;

    if (amountPointChanged) amountRevisions.fetch_add(1);
    if (bypassPointToggled) bypassRevisions.fetch_add(1);
    if (bypassDiffers) {
        std::uint64_t expectedBypass = start.bypassWordSeen;
        bypassState.compare_exchange_strong(expectedBypass, nextBypassWord(start.bypassWordSeen, finalBypass));
    }
    if (amountDiffers) {
        std::uint64_t expectedAmount = start.amountWord;
        if (amountSequence.compare_exchange_strong(expectedAmount, start.amountWord + 1)) {
            amountBits.store(bitsOf(finalAmount));
            amountSequence.store(start.amountWord + 2, std::memory_order_release);
        }
    }
    republish();
    stateSequence.store(start.stateWord + 2, std::memory_order_release);
    return true;
}

} // namespace zrv::monodial
