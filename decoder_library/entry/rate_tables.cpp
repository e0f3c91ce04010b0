/*
 * At static initialisation, builds a frame-length map from the writer's per-rate table. For each
 * of the 11 rates in kTrialSequence, it also builds a trial list with that rate first and the
 * others in sequence order.
 */
#include "entry/rate_tables.h"

#include "utility/watermark/watermark_format.h"

namespace kestrum {
namespace {

// Rates after the recording's own, most likely first.
constexpr uint32_t kTrialSequence[] = {44100, 48000, 88200, 96000, 192000, 22050, 24000, 32000, 11025, 16000, 8000};

std::map<uint32_t, std::vector<uint32_t>> buildTrialOrder() {
    std::map<uint32_t, std::vector<uint32_t>> order;
    for (uint32_t own : kTrialSequence) {
        // For example, own rate 48000 gives 48000, 44100, 88200, 96000, and so on.
        std::vector<uint32_t> list = {own};
        for (uint32_t rate : kTrialSequence) {
            if (rate != own) list.push_back(rate);
        }
        order.emplace(own, std::move(list));
    }
    return order;
}

}  // namespace

const std::map<uint32_t, uint32_t> frameSizeByRate = [] {
    std::map<uint32_t, uint32_t> sizes;
    // emplace keeps the first frame length when a rate appears twice.
    for (const auto& r : tolv::util::wm::FRAME_LENGTH_BY_RATE) sizes.emplace(r.rate, r.frameLength);
    return sizes;
}();

const std::map<uint32_t, std::vector<uint32_t>> rateTrialOrder = buildTrialOrder();

uint32_t getFrameSize(uint32_t rate) { return frameSizeByRate.at(rate); }

}  // namespace kestrum
