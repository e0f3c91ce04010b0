#pragma once
// Delays a one-channel signal by a whole number of samples. The line is a ring sized from the longest block seen
// plus the largest delay it accepts, so the delay is exact for every block length; it grows (keeping its history)
// when a longer block arrives. While the delay fits in the block before and in the current one, a block is read
// straight from those two frames (published, so never rewritten while held here) and the ring is given the block
// before only when a later block needs it. A line that has never processed a block holds silence: its first block
// reads the silence before it without the ring, as if a silent block came before.
#include <cstdint>
#include <memory>
#include <string>

#include "basic/filter_node.h"
#include "filters/frame_reuse.h"
#include "utility/fft/ring_buffer.h"

namespace tolv::filters {

class DelayMono : public basic::FilterNode {
public:
    // Makes the output frames and the line for blocks of `length` values, so that the first blocks allocate
    // nothing whatever their length.
    void prepareBlocks(uint32_t rate, size_t length) override;
    static constexpr uint32_t kInitialDelay = 128;
    static constexpr uint32_t kInitialFrameLen = 1024;

    explicit DelayMono(const std::string& name);
    ~DelayMono() override;

    // "delay_samples": a 32-bit integer read as unsigned; taken when it differs from the current delay and is
    // not longer than the last block. Returns the size argument (0 for another key or a missing value).
    size_t setParam(const std::string& key, const void* value, size_t size) override;
    size_t getParam(const std::string& key, void* value) const override;
    // The line keeps its contents. Returns false.
    bool reset() override;
    // A delay counts samples, whatever the rate: ignored.
    void setSampleRate(uint32_t rate) override;

    uint32_t delay() const { return delayLen_; }
    const util::fft::RingBuf& ring() const { return *ringBuf_; }

protected:
    std::shared_ptr<const basic::Frame> bypass_() override;
    std::shared_ptr<const basic::Frame> process_() override;

private:
    // Grows the ring so that a block of `length` values and the largest delay it may then be given fit.
    void fitRing(uint32_t length);
    // Gives the ring the last processed block when it has not been given it yet.
    void settleHistory();

    std::shared_ptr<util::fft::RingBuf> ringBuf_;
    // The input of the last processed block and its length in the line.
    std::shared_ptr<const basic::Frame> previous_;
    uint32_t previousLength_ = 0;
    // The ring lacks that block.
    bool unpushed_ = false;
    // No block has been processed: the ring holds nothing but silence, and no block is held back from it.
    bool silentSoFar_ = true;
    OutputFrames ownFrames_;
    uint32_t delayLen_ = kInitialDelay;
    uint32_t frameLen_ = kInitialFrameLen;
};

}  // namespace tolv::filters
