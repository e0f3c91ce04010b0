#include "Engine/engine_util.h"

#include <numeric>

#include "codec/ambisonic_she_hrtf_params.h"
#include "utility/watermark/database.h"

namespace tavonuma {
namespace util {

uint32_t genVirtualId(int id, int offset) {
    return static_cast<uint32_t>(offset) + (static_cast<uint32_t>(id) << 16) + 65536u;
}

bool isSupportedSamplingRate(uint32_t rate) { return requiredFrameMultiple(rate) != 0; }

uint32_t requiredFrameMultiple(uint32_t rate) {
    // Both block tables are asked directly, so the engine can never disagree with the stages that use them.
    const uint32_t binaural = tolv::codec::AmbisonicSheParams::getFrameLen(rate);
    const auto watermark = tolv::filters::PROCESS_LEN_MAP.find(rate);
    if (binaural == 0 || watermark == tolv::filters::PROCESS_LEN_MAP.end() || watermark->second == 0) return 0;
    return std::lcm(binaural, watermark->second);
}

}  // namespace util

namespace {

// What a missing pool reads as. Made when the library is loaded, not in the first block that meets a missing pool
// (a static made there registers its destruction with the C library, which may allocate).
template <class Pool>
const std::shared_ptr<Pool> kNoPool{};

template <class Pool>
const std::shared_ptr<Pool>& decodePool(const void* pools, int index) {
    // A missing array, or a missing entry in it, reads as a missing pool.
    const auto* array = static_cast<const void* const*>(pools);
    if (array == nullptr || array[index] == nullptr) return kNoPool<Pool>;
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
