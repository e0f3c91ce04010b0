#pragma once
// Embeds the listener's watermark text into the interleaved stereo output. The text is upper-cased (ASCII
// letters only) and must then consist of 0-9 and A-Z; while it is empty, invalid or switched off the frame passes
// through untouched, bit for bit. A new text starts at its first chip. A text longer than a recording at the
// engine's rate carries surely (see maxTextLengthAt) is refused the same way: written, it would be missed too often.
#include <string>

#include "filters/watermark.h"
#include "proc/audio_effect.h"

namespace tavonuma {

class WatermarkEffect : public tolv::proc::AudioEffect<tolv::filters::Watermark, 10> {
public:
    using Base = tolv::proc::AudioEffect<tolv::filters::Watermark, 10>;

    WatermarkEffect();

    void process(const tolv::proc::FrameMap& frames, const void* pools) override;
    // Its path serves the mix under key 0, not an object: creating or destroying an object (whatever its id)
    // leaves it alone.
    void release(int /*id*/) override {}
    void restock(int /*id*/) override {}
    void reserve(int /*id*/) override {}
    // Its path (key 0, the mix's) is taken here, outside the block cycle, with the writer's frames, transforms and
    // room for the longest text the rate allows: switching the mark on, or to another text, allocates nothing.
    void setBlockShape(uint32_t rate, size_t frameLen) override;

    // The text last handed to the watermark writer (upper-cased).
    const std::string& getWatermarkString() const { return prevWmString_; }
    // The length of the listener's text when the last block refused it as too long to be confirmed, else 0; and
    // the longest text a recording at that block's rate carries surely.
    size_t refusedTextLength() const { return refusedLength_; }
    size_t longestTextLength() const { return longestLength_; }

    // `text` upper-cased in place, ASCII letters only; true when it then holds nothing but 0-9 and A-Z.
    static bool toWatermarkText(std::string& text);

private:
    std::string prevWmString_;
    std::string text_;  // this block's text, kept to spare allocations (room for the longest the meta keeps)
    size_t refusedLength_ = 0;
    size_t longestLength_ = 0;
};

}  // namespace tavonuma
