#pragma once
// The order of an ambisonic signal and its channel count, (order + 1)^2.
#include <cstdint>

namespace tolv::codec {

class AmbiOrder {
public:
    explicit AmbiOrder(uint32_t order = 3) { setOrder(order); }
    void setOrder(uint32_t order) {
        order_ = order;
        channel_ = (order + 1) * (order + 1);
    }
    uint32_t getOrder() const { return order_; }
    uint32_t getChannel() const { return channel_; }
    // Orders the encoder and decoder render: 1 to 3 (at most the 16 channels of the decode filters).
    static bool isSupported(uint32_t order) { return order >= 1 && order <= 3; }

private:
    uint32_t order_ = 3;
    uint32_t channel_ = 16;
};

}  // namespace tolv::codec
