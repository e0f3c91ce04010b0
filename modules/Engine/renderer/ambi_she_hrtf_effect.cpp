#include "Engine/renderer/ambi_she_hrtf_effect.h"

#include <cstdint>
#include <limits>
#include <string>

#include "Engine/renderer/stage_util.h"

namespace tavonuma {

namespace {
// A key longer than a short string's inline room: made once, so that passing it each block allocates nothing.
const std::string kProcessLengthKey = "change_process_length";
}  // namespace

void AmbiSheHrtfEffect::setBlockShape(uint32_t rate, size_t frameLen) {
    Base::setBlockShape(rate, frameLen);
    if (rate == 0 || frameLen == 0) return;
    Path& path = takeMixPath(0);
    // In the order a block sets them: the rate, then the processing length, then the frame arrives.
    path.setSampleRate(rate);
    const uint64_t length = frameLen;
    path.setParam(kProcessLengthKey, &length, sizeof length);
    const auto decoder = path.getElement();
    decoder->prepareInput(decoder->getElement()->channelCount(), rate, frameLen);
}

void AmbiSheHrtfEffect::process(const tolv::proc::FrameMap& frames, const void* pools) {
    const auto listener = findListener(pools);
    if (!listener) {
        Base::process(frames, pools);
        return;
    }
    Path& path = getPath(0);
    const uint32_t hrtfModel = listener->getHrtfModel();
    const uint32_t headsetModel = listener->getHeadsetModel();
    const bool isReset = listener->getReset();
    path.setParam("hrtf_model", &hrtfModel, sizeof hrtfModel);
    path.setParam("headset_model", &headsetModel, sizeof headsetModel);
    path.setParam("is_reset", &isReset, sizeof isReset);
    if (!frames.empty() && frames.begin()->second) {
        const auto& first = *frames.begin()->second;
        const size_t rate = first.getSamplingRate();
        path.setSampleRate(rate <= std::numeric_limits<uint32_t>::max() ? static_cast<uint32_t>(rate) : 0);
        const uint64_t length = first.getBufferLength();
        path.setParam(kProcessLengthKey, &length, sizeof length);
    }
    Base::process(frames, pools);
}

}  // namespace tavonuma
