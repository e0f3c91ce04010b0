#pragma once
// A triple buffer: one writer hands whole values to one reader, and neither side ever waits for the other. Of the
// three slots the writer owns one (the back slot) and the reader one (the front slot); the third sits between them.
// The writer fills its slot and swaps it with the middle one, marked fresh; the reader, when the middle slot is
// fresh, swaps its own with it. Each swap is one atomic exchange, and each side only touches the contents of the
// slot it owns, so neither side blocks, spins, makes a system call or allocates: a value that owns memory (a text)
// is copied into the back slot by the writer, on the writer's thread, and the reader only reads it in place.
//
// One writer at a time and one reader at a time: callers that write (or read) from several threads serialise
// those calls themselves. The exchanges and the reader's look at the middle slot are sequentially consistent, so a
// caller can order a publication or a fetch against a flag of its own (a store on one side, a load on the other).
#include <array>
#include <atomic>
#include <cstdint>

namespace tavonuma {

template <class T>
class TripleBuffer {
public:
    TripleBuffer() = default;
    explicit TripleBuffer(const T& initial) : slots_{initial, initial, initial} {}
    TripleBuffer(const TripleBuffer&) = delete;
    TripleBuffer& operator=(const TripleBuffer&) = delete;

    // Writer side. The slot to fill: it holds some older value (whatever the reader handed back), so it is filled
    // whole before publish() hands it over.
    T& back() { return slots_[back_]; }
    void publish() { back_ = static_cast<uint8_t>(state_.exchange(static_cast<uint8_t>(back_ | kFresh)) & kIndex); }

    // Reader side. Takes the value published last, when one was published since the previous fetch; true when one
    // was.
    bool fetch() {
        if ((state_.load() & kFresh) == 0) return false;
        front_ = static_cast<uint8_t>(state_.exchange(front_) & kIndex);
        return true;
    }
    // The value fetched last (the initial one before any).
    const T& front() const { return slots_[front_]; }

private:
    static constexpr uint8_t kIndex = 3;
    static constexpr uint8_t kFresh = 4;

    std::array<T, 3> slots_{};
    uint8_t back_ = 0;
    uint8_t front_ = 1;
    // The middle slot's index, with kFresh while it holds a value the reader has not taken.
    std::atomic<uint8_t> state_{2};
};

}  // namespace tavonuma
