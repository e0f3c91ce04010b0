#pragma once
// Interleaved stereo marked by the engine's watermark filter, as the engine's last stage marks its output.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "basic/frame.h"
#include "filters/watermark.h"
#include "frame_source.h"

namespace tolv::test {

// The interleaved stereo stream through a watermark filter carrying `text`, in engine blocks of 1024 samples per
// channel (a whole number of watermark frames at every rate). A tail shorter than a block is dropped.
inline std::vector<float> watermarkStereo(const std::vector<float>& stereo, uint32_t rate, const std::string& text) {
    constexpr size_t kBlock = 1024;
    auto source = std::make_shared<FrameSource>();
    auto filter = std::make_shared<filters::Watermark>("watermark");
    source->connect(filter);
    filter->setParam("code", &text, sizeof(text));
    std::vector<float> out;
    out.reserve(stereo.size());
    for (size_t start = 0; start + 2 * kBlock <= stereo.size(); start += 2 * kBlock) {
        auto frame = basic::Frame::create(2, rate, kBlock);
        frame->setRaw(std::vector<float>(stereo.begin() + static_cast<std::ptrdiff_t>(start),
                                         stereo.begin() + static_cast<std::ptrdiff_t>(start + 2 * kBlock)));
        source->set(frame);
        const auto marked = filter->process();
        out.insert(out.end(), marked->getRaw().begin(), marked->getRaw().end());
    }
    return out;
}

}  // namespace tolv::test
