#pragma once
// Encodes one source's mono block into an ambisonic block for a direction (azimuth "theta", elevation "phi", in
// degrees). The output holds its channels one after the other (channel c at c * n .. c * n + n - 1), the layout
// the binaural decoder reads. A change of direction ramps every channel's gain linearly across one block; the
// direction (-1, -1) means "no position" and gives silence.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "basic/filter_node.h"
#include "codec/ambisonic_encode_params.h"
#include "codec/ambisonic_encode_wide.h"
#include "filters/frame_reuse.h"

namespace tolv::codec {

class AmbisonicEncoder : public basic::FilterNode {
public:
    explicit AmbisonicEncoder(const std::string& name) : FilterNode(name) { AmbiEncodeParams::prepareCache(); }
    void prepareBlocks(uint32_t rate, size_t length) override {
        ownFrames_.prepare(params_.getChannel(), rate, length);
    }

    // "theta", "phi": float degrees; "ambi_order": unsigned 32-bit, 1 to 3 (0 returned for any other value).
    size_t setParam(const std::string& key, const void* value, size_t length) override;
    size_t getParam(const std::string& key, void* value) const override;
    // Angles back to (0, 0); the ramp state is kept.
    bool reset() override;
    void setSampleRate(uint32_t rate) override;

    // How many sources are encoded in this block alongside this one. When their output frames together reach
    // kStreamedBlockBytes, well beyond the caches, the encoder writes the held channel blocks of its frame past the
    // caches (nobody reads them back before all of them were written: the mixer, or nobody at all when the frame
    // went into the mixer's sum as it was written); below that they are written through the caches. The samples
    // are the same either way.
    void setSourcesInBlock(size_t count) { sourcesInBlock_ = count; }
    // Where a ramp written past the caches works out its gains: room of the owner's, which encoders that run one
    // after the other on one thread may share. Without it such a ramp is written through the caches (the same
    // samples).
    void shareRampScratch(wide::RampScratch* scratch) { rampScratch_ = scratch; }
    // The direction, in degrees, as the keys "theta" and "phi" set it.
    void setDirection(float theta, float phi) {
        theta_ = theta;
        phi_ = phi;
    }
    static constexpr size_t kStreamedBlockBytes = size_t{8} << 20;
    // Frames of a block that together reach this many bytes no longer stay in the core's own cache from one block
    // to the next: every line the encoder writes would first be read in from farther away. A frame of at most
    // kClaimedFrameBytes is then claimed whole (see claimOutput) before it is written. Measured: for larger frames
    // the claim costs more than it saves.
    static constexpr size_t kBeyondCoreCacheBytes = size_t{2} << 20;
    static constexpr size_t kClaimedFrameBytes = size_t{16} << 10;

    // A running sum of encoded blocks into which the encoder adds the frame it outputs, while the frame is still
    // in the cache: `sum` holds `size` values, laid out as the encoder's frame. `weights` null adds the frame
    // whole (sum[k] = sum[k] + frame[k]); otherwise every channel block is added weighted sample by sample
    // (sum[c * n + i] = sum[c * n + i] + frame[c * n + i] x weights[i]), the weights holding one block's length.
    // A ramped frame goes into the sum as it is written either way; a held one weighted is added once written.
    struct SumTarget {
        float* sum = nullptr;
        size_t size = 0;
        const float* weights = nullptr;
    };
    // For the next run only: the frame it outputs goes into `target` when it holds exactly `target.size` values.
    void addNextOutputInto(const SumTarget& target) { sumTarget_ = target; }
    // The frame the runs since addNextOutputInto added into the sum, or null; the target is cleared.
    const basic::Frame* takeAddedFrame();
    // The channel blocks of this encoder's frames.
    size_t channelCount() const { return params_.getChannel(); }

protected:
    std::shared_ptr<const basic::Frame> bypass_() override;
    std::shared_ptr<const basic::Frame> process_() override;

private:
    // The input frame of this block, or null. The input node holds it through the run: no reference is taken.
    const basic::Frame* input() const;
    // Takes this block's output frame, of the shape (channels, rate, n): one of the encoder's own that nobody
    // else holds.
    void prepareOutput(const basic::Frame& in, size_t n);

    filters::OutputFrames ownFrames_;
    // The mono signal of the input: the input itself, or the mean of its interleaved channels in `mono_`.
    const float* monoSignal(const basic::Frame& in);

    float theta_ = 0.0f;
    float phi_ = 0.0f;
    float lastTheta_ = 0.0f;
    float lastPhi_ = 0.0f;
    // The gains of the cell of (lastTheta_, lastPhi_), copied from the shared table when they were last current,
    // so that the next block finds them here instead of in the table (a cell's gains never change once made);
    // kNoCell when the last angles were set otherwise.
    static constexpr uint32_t kNoCell = ~uint32_t{0};
    uint32_t lastCell_ = kNoCell;
    std::array<float, AmbiEncodeParams::CACHE_CHANNELS> lastGains_{};
    // Room for the gains of a cell that another thread is filling at the moment (see AmbiEncodeParams): one for
    // this block's direction, one for the last.
    AmbiEncodeParams::CellGains ownCurrentGains_{};
    AmbiEncodeParams::CellGains ownLastGains_{};
    // The gains of this block's direction, which lies in `cell`.
    const float* currentGains(uint32_t cell);
    // The gains of the last direction.
    const float* lastGains();
    // The direction of this block, in `cell` with the gains `cur`, becomes the last one.
    void keepAsLast(uint32_t cell, const float* cur);
    bool lastEncoderStatus_ = false;
    size_t sourcesInBlock_ = 1;
    // Adds this run's output into the sum target, if it has the target's size.
    void addOutputToSum();
    // Takes the lines of this run's output frame into the cache without reading them, when the block's frames
    // together (`blockBytes`) are beyond the core's cache and the frame is small enough to stay near.
    void claimOutput(size_t blockBytes);
    // Whether this run's output has the sum target's size (and there is a target).
    bool sumTargetFits() const;
    // This run's output went into the sum target, which is used up.
    void noteAddedToSum();
    SumTarget sumTarget_;
    wide::RampScratch* rampScratch_ = nullptr;
    const basic::Frame* addedFrame_ = nullptr;
    AmbiEncodeParams params_;
    std::vector<float> mono_;
};

}  // namespace tolv::codec
