#pragma once
// Base of the engine's meta processors, which run before the stages with the engine's four property registries.
#include <array>
#include <memory>
#include <stdexcept>
#include <unordered_map>

#include "engine_api/tavonuma_property.h"
#include "proc/meta_processor.h"

namespace tavonuma {

using Properties = std::unordered_map<int, std::unique_ptr<TavonumaProperty>>;

class EngineProcessor : public tolv::proc::IMetaProcessor {
public:
    // The registries array: the addresses of sources, rooms, occluders and listeners, in that order.
    static Properties* decodeSourceProperties(void* data) { return decodeProperties(data, 0); }
    static Properties* decodeRoomProperties(void* data) { return decodeProperties(data, 1); }
    static Properties* decodeOccluderProperties(void* data) { return decodeProperties(data, 2); }
    static Properties* decodeListenerProperties(void* data) { return decodeProperties(data, 3); }
    static Properties* decodeProperties(void* data, int index) {
        if (index < 0 || index > 3) throw std::out_of_range("array::at");
        return static_cast<Properties*>(static_cast<void**>(data)[index]);
    }
};

}  // namespace tavonuma
