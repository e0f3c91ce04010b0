#pragma once
// One block of audio: channel count, sampling rate, samples per channel and one interleaved float buffer
// (sample i of channel c at i * channels + c). Frames live on the heap, are held by shared pointer and are handed
// from element to element without copying; once published they are never modified.
#include <cstddef>
#include <memory>
#include <vector>

namespace tolv::basic {

class Frame {
public:
    using value_type = float;

    Frame() = default;
    Frame(size_t channelCount, size_t samplingRate, size_t bufferLength);

    // A new zero-filled frame, object and control block in one allocation.
    static std::shared_ptr<Frame> create(size_t channelCount, size_t samplingRate, size_t bufferLength);

    const std::vector<value_type>& getRaw() const { return raw_; }
    std::vector<value_type>& getRaw() { return raw_; }

    // Copies `raw` to the start of the buffer and zero-fills the rest; false (frame unchanged) when it is longer
    // than channels x length.
    bool setRaw(const std::vector<value_type>& raw);

    std::vector<std::shared_ptr<Frame>> deinterleave() const;
    // A new mono frame of one channel, or null for a channel outside the frame.
    std::shared_ptr<Frame> getChannel(size_t channel) const;
    // Writes a mono frame into one channel; false for a null frame or a channel outside this frame. A shorter
    // source fills what it has.
    bool setChannel(const std::shared_ptr<const Frame>& frame, size_t channel);
    // Largest absolute sample value; 0 for a frame without samples.
    value_type getMaxAbsVal() const;
    // A new mono frame holding the mean of the channels (zeros for a frame without channels).
    std::shared_ptr<Frame> getDownmixedFrame() const;

    size_t getChannelCount() const { return channelCount_; }
    size_t getSamplingRate() const { return samplingRate_; }
    size_t getBufferLength() const { return bufferLength_; }

private:
    // channels x length, or throws std::length_error when the product does not fit in size_t.
    size_t calBufferLength() const;
    void allocate();
    // Samples per channel that the buffer really holds (a caller may have resized it through getRaw()).
    size_t usableLength() const;

    size_t channelCount_ = 0;
    size_t samplingRate_ = 0;
    size_t bufferLength_ = 0;
    std::vector<value_type> raw_;
};

}  // namespace tolv::basic
