/*
 * Decides each block whether the mix path writes the listener's watermark, and with which text,
 * then lets the base effect process the frames. setBlockShape prepares the writer before any block
 * runs. process reads the listener's meta and bypasses the path for a text that is empty, switched
 * off, not alphanumeric or too long; a changed text is handed over with a sequence restart.
 * refusedLength_ and longestLength_ keep the last block's verdict for the engine to report.
 */
#include "Engine/renderer/watermark_effect.h"

#include <limits>
#include <string_view>

#include "Engine/meta/listener_meta.h"
#include "Engine/renderer/stage_util.h"
#include "utility/watermark/watermark_format.h"

namespace tavonuma {

WatermarkEffect::WatermarkEffect() {
    // Room for every text the listener's meta keeps, so that taking one over never allocates.
    prevWmString_.reserve(ListenerMeta::WATERMARK_TEXT_CAPACITY);
    text_.reserve(ListenerMeta::WATERMARK_TEXT_CAPACITY);
}

void WatermarkEffect::setBlockShape(uint32_t rate, size_t frameLen) {
    Base::setBlockShape(rate, frameLen);
    // A zero rate or frame length leaves the writer unprepared.
    if (rate == 0 || frameLen == 0) return;
    const auto writer = takeMixPath(0).getElement();
    writer->prepareBlocks(rate, frameLen);
    writer->reserveText(tolv::util::wm::maxTextLengthAt(rate));
}

bool WatermarkEffect::toWatermarkText(std::string& text) {
    bool valid = true;
    // Letters are upper-cased before the check: "ab1" becomes "AB1" and passes, "ab-1" becomes
    // "AB-1" and fails. An empty text returns true.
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
    const std::string_view given = listener->watermarkText();
    const size_t length = listener->watermarkTextLength();
    const bool haveFrame = !frames.empty() && frames.begin()->second;
    if (haveFrame) {
        const size_t rate = frames.begin()->second->getSamplingRate();
        // A rate beyond uint32_t gives a longest of 0, so any non-empty text is refused in that
        // block. Without a frame, the previous longest stays.
        longestLength_ = rate <= std::numeric_limits<uint32_t>::max()
                             ? tolv::util::wm::maxTextLengthAt(static_cast<uint32_t>(rate))
                             : 0;
    }
    // Cleared each block, so a refusal is reported only while it lasts.
    refusedLength_ = 0;
    if (length == 0 || !listener->getCurrentState(WATERMARK_ENABLE)) {
        path.setBypassed(true);
    } else if (!listener->watermarkTextAlphanumeric()) {
        path.setBypassed(true);
    } else if ((haveFrame && length > longestLength_) || length > given.size()) {
        // A text longer than the meta keeps is longer than any rate's longest too.
        refusedLength_ = length;
        path.setBypassed(true);
    } else {
        text_.assign(given);
        toWatermarkText(text_);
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
    // Runs whether the path is bypassed or not.
    Base::process(frames, pools);
}

}  // namespace tavonuma
