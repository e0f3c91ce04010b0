#pragma once
// Encodes one source's mono block into an ambisonic block for a direction (azimuth "theta", elevation "phi", in
// degrees). The output holds its channels one after the other (channel c at c * n .. c * n + n - 1), the layout
// the binaural decoder reads. A change of direction ramps every channel's gain linearly across one block; the
// direction (-1, -1) means "no position" and gives silence.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "basic/filter_node.h"
#include "codec/ambisonic_encode_params.h"
#include "filters/frame_reuse.h"

namespace tolv::codec {

class AmbisonicEncoder : public basic::FilterNode {
public:
    explicit AmbisonicEncoder(const std::string& name) : FilterNode(name) { AmbiEncodeParams::prepareCache(); }

    // "theta", "phi": float degrees; "ambi_order": unsigned 32-bit, 1 to 3 (0 returned for any other value).
    size_t setParam(const std::string& key, const void* value, size_t length) override;
    size_t getParam(const std::string& key, void* value) const override;
    // Angles back to (0, 0); the ramp state is kept.
    bool reset() override;
    void setSampleRate(uint32_t rate) override;

    // How many sources are encoded in this block alongside this one. When their output frames together reach
    // kStreamedBlockBytes, well beyond the caches, the encoder writes its frame past the caches (the mixer reads
    // them all back only after the last one was written); below that they are written through the caches, where
    // the mixer finds them. The samples are the same either way.
    void setSourcesInBlock(size_t count) { sourcesInBlock_ = count; }
    static constexpr size_t kStreamedBlockBytes = size_t{8} << 20;

protected:
    std::shared_ptr<const basic::Frame> bypass_() override;
    std::shared_ptr<const basic::Frame> process_() override;

private:
    // The input frame of this block, or null.
    std::shared_ptr<const basic::Frame> input() const;
    // Takes this block's output frame, of the shape (channels, rate, n): one of the encoder's own that nobody
    // else holds.
    void prepareOutput(const std::shared_ptr<const basic::Frame>& in, size_t n);

    filters::OutputFrames ownFrames_;
    // The mono signal of the input: the input itself, or the mean of its interleaved channels in `mono_`.
    const float* monoSignal(const basic::Frame& in);

    float theta_ = 0.0f;
    float phi_ = 0.0f;
    float lastTheta_ = 0.0f;
    float lastPhi_ = 0.0f;
    bool lastEncoderStatus_ = false;
    size_t sourcesInBlock_ = 1;
    AmbiEncodeParams params_;
    std::vector<float> mono_;
};

}  // namespace tolv::codec
