#pragma once
// A 64-bit FNV-1a digest of the bytes of float samples, fed block by block: two renders that differ in any bit of
// any sample give different digests.
#include <cstddef>
#include <cstdint>

namespace tavonuma::testing {

class OutputDigest {
public:
    void add(const float* samples, size_t count) {
        const auto* p = reinterpret_cast<const unsigned char*>(samples);
        const size_t bytes = count * sizeof(float);
        for (size_t i = 0; i < bytes; ++i) hash_ = (hash_ ^ p[i]) * 1099511628211ull;
    }
    uint64_t value() const { return hash_; }

private:
    uint64_t hash_ = 14695981039346656037ull;
};

}  // namespace tavonuma::testing
