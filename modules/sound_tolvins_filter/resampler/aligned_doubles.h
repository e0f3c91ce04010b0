/*
 * Keeps a malloc'd area 64 bytes larger than asked and exposes a start rounded up inside it, so
 * raw_ is what gets freed and data() is the aligned pointer. Moves hand both pointers over and
 * leave the source empty and size 0; copies are not allowed.
 */
#pragma once
// An owned block of doubles on the C heap whose start sits on a 64-byte boundary.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace rsmp {

inline constexpr std::size_t kBufferAlignment = 64;

class AlignedDoubles {
public:
    AlignedDoubles() = default;
    explicit AlignedDoubles(std::size_t count) { allocate(count); }
    AlignedDoubles(const AlignedDoubles&) = delete;
    AlignedDoubles& operator=(const AlignedDoubles&) = delete;
    AlignedDoubles(AlignedDoubles&& o) noexcept : raw_(o.raw_), data_(o.data_), size_(o.size_) {
        o.raw_ = nullptr;
        o.data_ = nullptr;
        o.size_ = 0;
    }
    AlignedDoubles& operator=(AlignedDoubles&& o) noexcept {
        if (this != &o) {
            std::free(raw_);
            raw_ = o.raw_;
            data_ = o.data_;
            size_ = o.size_;
            o.raw_ = nullptr;
            o.data_ = nullptr;
            o.size_ = 0;
        }
        return *this;
    }
    ~AlignedDoubles() { std::free(raw_); }

    // Replaces the block by a zero-filled one of `count` doubles. Throws std::bad_alloc, keeping the old block.
    void allocate(std::size_t count) {
        // Keeps count*sizeof(double)+64 from wrapping, so a huge count throws rather than getting
        // a tiny block.
        if (count > (SIZE_MAX - kBufferAlignment) / sizeof(double)) throw std::bad_alloc();
        void* raw = std::malloc(count * sizeof(double) + kBufferAlignment);
        if (raw == nullptr) throw std::bad_alloc();
        std::free(raw_);
        raw_ = raw;
        const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(raw);
        // Rounds up to the next multiple of 64: a raw address ending in 0x28 moves forward 24
        // bytes; the 64 spare bytes cover the largest shift of 63.
        data_ = reinterpret_cast<double*>((a + kBufferAlignment - 1) & ~std::uintptr_t(kBufferAlignment - 1));
        size_ = count;
        if (count) std::memset(data_, 0, count * sizeof(double));
    }

    double* data() { return data_; }
    const double* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    void* raw_ = nullptr;
    double* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace rsmp
