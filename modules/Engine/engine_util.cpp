#include "Engine/engine_util.h"

#include <array>
#include <numeric>

#include "utility/watermark/database.h"

namespace tavonuma {
namespace util {
namespace {

struct RateBlock {
    uint32_t rate;
    uint32_t binauralBlock;  // block length of the binaural decoder at that rate
};

constexpr std::array<RateBlock, 11> kRates = {{{8000, 64},
                                               {11025, 64},
                                               {16000, 128},
                                               {22050, 128},
                                               {24000, 128},
                                               {32000, 256},
                                               {44100, 256},
                                               {48000, 256},
                                               {88200, 512},
                                               {96000, 512},
                                               {192000, 1024}}};

}  // namespace

uint32_t genVirtualId(int id, int offset) {
    return static_cast<uint32_t>(offset) + (static_cast<uint32_t>(id) << 16) + 65536u;
}

bool isSupportedSamplingRate(uint32_t rate) { return requiredFrameMultiple(rate) != 0; }

uint32_t requiredFrameMultiple(uint32_t rate) {
    for (const auto& r : kRates) {
        if (r.rate == rate) return std::lcm(r.binauralBlock, tolv::filters::getFrameSize(rate));
    }
    return 0;
}

}  // namespace util

namespace {

template <class Pool>
const std::shared_ptr<Pool>& decodePool(const void* pools, int index) {
    // A missing array, or a missing entry in it, reads as a missing pool.
    static const std::shared_ptr<Pool> none;
    const auto* array = static_cast<const void* const*>(pools);
    if (array == nullptr || array[index] == nullptr) return none;
    return *static_cast<const std::shared_ptr<Pool>*>(array[index]);
}

}  // namespace

const std::shared_ptr<SourceMetaPool>& decodeSrcMetaPool(const void* pools) {
    return decodePool<SourceMetaPool>(pools, 0);
}
const std::shared_ptr<RoomMetaPool>& decodeRoomMetaPool(const void* pools) {
    return decodePool<RoomMetaPool>(pools, 1);
}
const std::shared_ptr<OccluderMetaPool>& decodeOccMetaPool(const void* pools) {
    return decodePool<OccluderMetaPool>(pools, 2);
}
const std::shared_ptr<ListenerMetaPool>& decodeLisMetaPool(const void* pools) {
    return decodePool<ListenerMetaPool>(pools, 3);
}

}  // namespace tavonuma
