#pragma once
// The decoded float samples of a file.
#include <cstddef>
#include <vector>

namespace kestrum {

class AudioBuffer {
public:
    virtual ~AudioBuffer() = default;

    // An empty buffer becomes a copy of v; otherwise v is appended.
    void setSamples(const std::vector<float>& v) { samples_.insert(samples_.end(), v.begin(), v.end()); }
    std::vector<float>& getSamples() { return samples_; }
    const std::vector<float>& getSamples() const { return samples_; }
    size_t size() const { return samples_.size(); }
    const float* data() const { return samples_.data(); }
    // The samples [from, to), clipped to the buffer; empty when to < from.
    std::vector<float> copyRange(size_t from, size_t to) const;
    void clear() { samples_.clear(); }

private:
    std::vector<float> samples_;
};

}  // namespace kestrum
