#include "entry/rate_tables.h"


namespace kestrum {
namespace {

// Rates after the recording's own, most likely first.
constexpr uint32_t kTrialSequence[] = {44100, 48000, 88200, 96000, 192000, 22050, 24000, 32000, 11025, 16000, 8000};

std::map<uint32_t, std::vector<uint32_t>> buildTrialOrder() {
    std::map<uint32_t, std::vector<uint32_t>> order;
    for (uint32_t own : kTrialSequence) {
        std::vector<uint32_t> list = {own};
        for (uint32_t rate : kTrialSequence) {
            if (rate != own) list.push_back(rate);
        }
        order.emplace(own, std::move(list));
    }
    return order;
}

}  // namespace

const std::map<uint32_t, uint32_t> frameSizeByRate = {
    {8000, 32},   {11025, 64},  {16000, 64},  {22050, 128}, {24000, 128},  {32000, 128},
    {44100, 256}, {48000, 256}, {88200, 512}, {96000, 512}, {192000, 1024},
};

const std::map<uint32_t, std::vector<uint32_t>> rateTrialOrder = buildTrialOrder();

uint32_t getFrameSize(uint32_t rate) { return frameSizeByRate.at(rate); }

}  // namespace kestrum
