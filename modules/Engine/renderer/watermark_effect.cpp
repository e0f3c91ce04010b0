#include "Engine/renderer/watermark_effect.h"

#include <limits>

#include "Engine/renderer/stage_util.h"
#include "utility/watermark/watermark_format.h"

namespace tavonuma {

WatermarkEffect::WatermarkEffect() {
    // Room for texts of usual length, so that copying the listener's text does not allocate per block.
    prevWmString_.reserve(64);
    text_.reserve(64);
}

bool WatermarkEffect::toWatermarkText(std::string& text) {
    bool valid = true;
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) valid = false;
    }
    return valid;
}

void WatermarkEffect::process(const tolv::proc::FrameMap& frames, const void* pools) {
    const auto listener = findListener(pools);
    if (!listener) {
        Base::process(frames, pools);
        return;
    }
    Path& path = getPath(0);
    text_ = listener->watermarkText();
    const bool haveFrame = !frames.empty() && frames.begin()->second;
    if (haveFrame) {
        const size_t rate = frames.begin()->second->getSamplingRate();
        longestLength_ = rate <= std::numeric_limits<uint32_t>::max()
                             ? tolv::util::wm::maxTextLengthAt(static_cast<uint32_t>(rate))
                             : 0;
    }
    refusedLength_ = 0;
    if (text_.empty() || !listener->getCurrentState(WATERMARK_ENABLE)) {
        path.setBypassed(true);
    } else if (!toWatermarkText(text_)) {
        path.setBypassed(true);
    } else if (haveFrame && text_.size() > longestLength_) {
        refusedLength_ = text_.size();
        path.setBypassed(true);
    } else {
        path.setBypassed(false);
        // Compared after upper-casing: the same text in another case is the same mark.
        if (text_ != prevWmString_) {
            path.setParam("code", &text_, sizeof text_);
            path.getElement()->restartSequence();
            if (!frames.empty() && frames.begin()->second) {
                const size_t rate = frames.begin()->second->getSamplingRate();
                if (rate <= std::numeric_limits<uint32_t>::max()) path.setSampleRate(static_cast<uint32_t>(rate));
            }
            prevWmString_ = text_;
        }
    }
    Base::process(frames, pools);
}

}  // namespace tavonuma
