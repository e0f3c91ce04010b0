#pragma once
// Test signals marked by the engine's watermark filter, as the engine's last stage marks its output.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "basic/filter_node.h"
#include "basic/frame.h"
#include "filters/watermark.h"
#include "test_files.h"

namespace kestrum::test {

// Hands a prepared frame to the filter as its input node.
class FrameSource : public tolv::basic::FilterNode {
public:
    FrameSource() : FilterNode("source") {}
    void set(std::shared_ptr<tolv::basic::Frame> frame) { outputBuffer_ = std::move(frame); }
    size_t setParam(const std::string&, const void*, size_t) override { return 0; }
    size_t getParam(const std::string&, void*) const override { return 0; }
    bool reset() override { return true; }

protected:
    std::shared_ptr<const tolv::basic::Frame> process_() override { return outputBuffer_; }
};

// The interleaved stereo stream through a watermark filter carrying `text`, in engine blocks of 1024 samples per
// channel (a whole number of watermark frames at every rate). The stream length must be a multiple of the block.
inline std::vector<float> watermarkStereo(const std::vector<float>& stereo, uint32_t rate, const std::string& text) {
    constexpr size_t kBlock = 1024;
    auto source = std::make_shared<FrameSource>();
    auto filter = std::make_shared<tolv::filters::Watermark>("watermark");
    source->connect(filter);
    filter->setParam("code", &text, sizeof(text));
    std::vector<float> out;
    out.reserve(stereo.size());
    for (size_t start = 0; start + 2 * kBlock <= stereo.size(); start += 2 * kBlock) {
        auto frame = tolv::basic::Frame::create(2, rate, kBlock);
        frame->setRaw(std::vector<float>(stereo.begin() + static_cast<std::ptrdiff_t>(start),
                                         stereo.begin() + static_cast<std::ptrdiff_t>(start + 2 * kBlock)));
        source->set(frame);
        const auto marked = filter->process();
        out.insert(out.end(), marked->getRaw().begin(), marked->getRaw().end());
    }
    return out;
}

inline uint32_t nextRandom(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state;
}

// White noise, independent in the two channels.
inline std::vector<float> broadband(size_t frames, float level, uint32_t seed) {
    std::vector<float> out(2 * frames);
    for (float& s : out) s = level * (static_cast<float>(nextRandom(seed) >> 8) / 8388608.0f - 1.0f);
    return out;
}

// A chord of decaying notes retriggered twice a second over a quiet noise floor, slightly different per channel.
inline std::vector<float> musicLike(size_t frames, uint32_t rate, uint32_t seed) {
    std::vector<float> out(2 * frames);
    const double partials[] = {196.0, 246.9, 293.7, 392.0, 587.3, 1174.7};
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double env = std::exp(-3.0 * std::fmod(t, 0.5));
        double v = 0.0;
        for (double f : partials) v += std::sin(2.0 * M_PI * f * t) / 8.0;
        const double n0 = (static_cast<double>(nextRandom(seed) >> 8) / 8388608.0 - 1.0) * 0.02;
        const double n1 = (static_cast<double>(nextRandom(seed) >> 8) / 8388608.0 - 1.0) * 0.02;
        out[2 * i] = static_cast<float>(0.5 * env * v + n0);
        out[2 * i + 1] = static_cast<float>(0.4 * env * v + n1);
    }
    return out;
}

inline std::vector<uint8_t> float32Wav(const std::vector<float>& samples, uint16_t channels, uint32_t rate) {
    FmtSpec f;
    f.formatCode = 3;
    f.bits = 32;
    f.channels = channels;
    f.rate = rate;
    return riff({chunk("fmt ", fmtBody(f)), chunk("data", float32Bytes(samples))});
}

inline std::vector<uint8_t> pcm16WavFromFloat(const std::vector<float>& samples, uint16_t channels, uint32_t rate) {
    std::vector<int16_t> ints(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        ints[i] = static_cast<int16_t>(std::lrint(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
    }
    return pcm16Wav(ints, channels, rate);
}

}  // namespace kestrum::test
