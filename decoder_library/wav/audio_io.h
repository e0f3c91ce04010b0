#pragma once
// Interleaved float samples (sample i of channel c at i * channels + c) with a read position counted in samples
// and a block cursor: each block is `block length` frames, and the position advances by `hop length` frames.
#include <cstddef>
#include <vector>

namespace kestrum {

class AudioIO {
public:
    static constexpr size_t kDefaultBlockLength = 1024;

    AudioIO() = default;
    explicit AudioIO(size_t channels);
    explicit AudioIO(std::vector<float> samples, size_t channels = 1);
    virtual ~AudioIO() = default;

    // A channel count of 0 is taken as 1: every caller divides by it.
    void setChannels(size_t n);
    size_t getChannels() const { return channels_; }
    void setBlockLength(size_t n);
    size_t getBlockLength() const { return blockLength_; }
    void setHopRatio(float r);
    float getHopRatio() const { return hopRatio_; }
    size_t getBlockSamples() const { return blockSamples_; }
    size_t getHopSamples() const { return hopSamples_; }

    // The samples from the position up to block samples further (clipped at the end; empty at or past it); then
    // the position advances by hop samples.
    std::vector<float> readBlock();
    // As readBlock, mixed down to the mean of the channels per frame.
    std::vector<float> readMonoBlock();
    void appendSamples(const std::vector<float>& v) { samples_.insert(samples_.end(), v.begin(), v.end()); }
    void rewind() { position_ = 0; }
    std::vector<float>& getSamples() { return samples_; }
    const std::vector<float>& getSamples() const { return samples_; }
    size_t getFramePosition() const { return position_ / channels_; }
    size_t getPosition() const { return position_; }
    bool hasFullBlock() const { return position_ + blockSamples_ < samples_.size(); }
    bool hasData() const { return position_ < samples_.size(); }
    void setPosition(size_t p) { position_ = p; }
    void clearSamples();

private:
    void updateSampleCounts();

    size_t position_ = 0;
    size_t channels_ = 1;
    size_t blockLength_ = kDefaultBlockLength;
    size_t hopLength_ = kDefaultBlockLength;
    float hopRatio_ = 1.0f;
    size_t hopSamples_ = kDefaultBlockLength;
    size_t blockSamples_ = kDefaultBlockLength;
    std::vector<float> samples_;
};

}  // namespace kestrum
