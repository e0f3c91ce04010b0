// Decodes the fuzzer's bytes into a sequence of host calls on one engine, with arbitrary ids, keys and values
// (NaN and huge values included). No call may crash, hang, leak or put a non-finite sample into the output.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "engine_api/general/tavonuma_props.h"
#include "engine_api/tavo_numa_engine.h"

namespace {

class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return pos_ >= size_; }
    uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
    int id() {
        const int low = u8();
        return static_cast<int16_t>(low | (u8() << 8));
    }
    float f32() {
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(u8()) << (8 * i);
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }

    // n floats read in order (the order of arguments in one call is not fixed, so reads are never made there).
    template <size_t n>
    std::array<float, n> floats() {
        std::array<float, n> v{};
        for (float& x : v) x = f32();
        return v;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

constexpr uint32_t kFrame = 256;

tavonuma::TavonumaProperty* pick(tavonuma::TavonumaEngine& e, uint8_t kind, int id) {
    switch (kind % 4) {
        case 0: return e.getSource(id);
        case 1: return e.getRoom(id);
        case 2: return e.getOccluder(id);
        default: return e.getListener(id);
    }
}

// The object of the next two fields: its kind, then its id.
tavonuma::TavonumaProperty* pickNext(tavonuma::TavonumaEngine& e, Bytes& in) {
    const uint8_t kind = in.u8();
    return pick(e, kind, in.id());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tavonuma;
    Bytes in(data, size);
    TavonumaEngine* engine = createEngine(0, 48000, kFrame);
    if (engine == nullptr) std::abort();
    std::vector<float> samples(8 * kFrame), out(2 * kFrame);
    int32_t ids[4] = {0, 1, 2, 3};
    float ratios[4] = {0.1f, 0.5f, 1.0f, 0.0f};

    for (int steps = 0; !in.empty() && steps < 512; ++steps) {
        const uint8_t op = in.u8() % 16;
        switch (op) {
            case 0: engine->createSource(in.u8() % 4); break;
            case 1: engine->destroySource(in.id()); break;
            case 2: engine->createRoom(); break;
            case 3: engine->destroyRoom(in.id()); break;
            case 4: engine->createOccluder(); break;
            case 5: engine->destroyOccluder(in.id()); break;
            case 6: engine->createListener(); break;
            case 7: engine->destroyListener(in.id()); break;
            case 8:
                if (auto* p = pickNext(*engine, in)) {
                    const int key = static_cast<int8_t>(in.u8());
                    p->setParam(key, in.f32());
                }
                break;
            case 9:
                if (auto* p = pickNext(*engine, in)) {
                    const auto pos = in.floats<3>();
                    p->setPosition(pos[0], pos[1], pos[2]);
                    const auto rot = in.floats<4>();
                    p->setRotation(rot[0], rot[1], rot[2], rot[3]);
                    const auto size = in.floats<3>();
                    try {
                        p->setSize(size[0], size[1], size[2]);
                    } catch (const std::logic_error&) {
                    }
                }
                break;
            case 10:
                if (auto* p = pickNext(*engine, in)) {
                    const int feature = static_cast<int8_t>(in.u8());
                    if (in.u8() & 1) p->enableFeature(feature);
                    else p->disableFeature(feature);
                }
                break;
            case 11: {
                const int id = in.id();
                const uint32_t len = in.u8() * 4u;  // up to 1020, also longer than a block
                const uint32_t channels = in.u8() % 9;
                for (size_t i = 0; i < samples.size(); ++i) samples[i] = in.empty() ? 0.0f : in.f32();
                if (len * std::max(channels, 1u) <= samples.size()) engine->fillInputData(id, samples.data(), len, channels);
                break;
            }
            case 12: engine->updateSourceCount(in.id()); break;
            case 13: {
                engine->getEngineOut(out.data(), static_cast<int16_t>(in.id()));
                for (float v : out) {
                    if (!std::isfinite(v)) std::abort();
                }
                break;
            }
            case 14:
                if (auto* p = engine->getSource(in.id())) {
                    SourceProp block;
                    block.gain = in.f32();
                    block.srcPos[0] = in.f32();
                    block.coverRatioSize = in.u8() % 5;
                    block.coverRatioId = (in.u8() & 1) ? ids : nullptr;
                    block.coverRatio = (in.u8() & 1) ? ratios : nullptr;
                    p->setParam(-1, &block);
                }
                break;
            default:
                if (auto* p = pickNext(*engine, in)) {
                    const auto angles = in.floats<3>();
                    try {
                        p->setRotation(angles[0], angles[1], angles[2]);
                    } catch (const std::logic_error&) {
                    }
                }
                break;
        }
    }
    destroyEngine(&engine);
    return 0;
}
