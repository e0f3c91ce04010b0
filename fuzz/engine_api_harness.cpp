// Decodes the fuzzer's bytes into a sequence of host calls on one engine with the full renderer chain: objects
// created and destroyed, every kind of parameter set (single keys, whole records, tables, features, poses, with
// NaN, infinities and huge values among them), source blocks handed in and blocks rendered. The same bytes drive
// either engine type: the plain engine (0) or the logging engine (1), which forwards to a plain one and writes
// every call and, once per block, every object's parameters to the log.
//
// A finding aborts: a block that failed inside (the engine's last line of defence caught an exception; the logging
// engine reports it in its log), an output sample that is not finite or lies outside [-1, 1], or a sample written
// past the length the host asked for.
//
// Input format (every operation takes a few bytes, so that long sequences of fills, setters and blocks fit):
//   byte 0         the engine's sampling rate and frame length (kConfigs)
//   then, repeated: one operation byte (kOp... below, modulo kOpCount) followed by its arguments:
//     id     1 byte: b < 0xF8 gives b - 8 (so 8 is id 0); 0xF8..0xFF give kSpecialIds
//     value  1 byte: b < 0xE0 gives (b - 112) / 4 (-28 .. 27.75 in quarters); 0xE0..0xFE give kSpecialValues;
//            0xFF is followed by the 4 bytes of a raw float (little-endian)
//     kind   1 byte, modulo 4: source, room, occluder, listener
//     rotation selector  1 byte, modulo 4: identity, a quarter turn about y, never set (all values at the float
//            limit), or the 4 values that follow
// tools/make_engine_fuzz_corpus.py writes the seed corpus in this format.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <glog/logging.h>

#include "Engine/tavonuma_engine_impl.h"
#include "engine_api/general/tavonuma_props.h"
#include "engine_api/tavo_numa_engine.h"
#include "engine_api_harness.h"

namespace {

using tavonuma::TavonumaEngine;
using tavonuma::TavonumaEngineImpl;
using tavonuma::TavonumaProperty;

struct Config {
    uint32_t rate;
    uint32_t frame;
};
// Mostly short frames (a block is cheap, so an input renders many), every block unit once.
constexpr Config kConfigs[] = {{48000, 256}, {48000, 256}, {44100, 256},  {16000, 128}, {8000, 64},
                               {22050, 128}, {96000, 512}, {48000, 1024}, {11025, 192}, {192000, 1024}};

constexpr int kSpecialIds[8] = {
    std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), 65535, 65536, -65536, 1 << 20, -1, 32767};

const float kSpecialValues[31] = {std::numeric_limits<float>::quiet_NaN(),
                                  std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(),
                                  std::numeric_limits<float>::max(),  // also the record's "never set" position
                                  -std::numeric_limits<float>::max(),
                                  std::numeric_limits<float>::denorm_min(),
                                  1e-38f,
                                  -0.0f,
                                  0.05f,
                                  0.1f,
                                  0.3f,
                                  0.5f,
                                  0.7071068f,
                                  0.99f,
                                  1.5f,
                                  2.0f,
                                  52.0f,  // USER_DEFINE
                                  53.0f,
                                  100.0f,
                                  1000.0f,
                                  4294967295.0f,
                                  4294967296.0f,
                                  -96.0f,
                                  -200.0f,
                                  60.0f,
                                  200.0f,
                                  1e6f,
                                  -1e6f,
                                  1e30f,
                                  -1e30f,
                                  16384.0f};

const char* const kTexts[8] = {"",
                               "Z3NTAR0",
                               "ab12",
                               "a-b",
                               "0",
                               "ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ",
                               "HELLO WORLD",
                               "\xff\x01\x7f"};

class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return pos_ >= size_; }
    uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
    int id() {
        const uint8_t b = u8();
        return b < 0xF8 ? static_cast<int>(b) - 8 : kSpecialIds[b - 0xF8];
    }
    float value() {
        const uint8_t b = u8();
        if (b < 0xE0) return static_cast<float>(static_cast<int>(b) - 112) * 0.25f;
        if (b < 0xFF) return kSpecialValues[b - 0xE0];
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(u8()) << (8 * i);
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    // n values read in order (the order of arguments in one call is not fixed, so reads are never made there).
    template <size_t n>
    std::array<float, n> values() {
        std::array<float, n> v{};
        for (float& x : v) x = value();
        return v;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

enum Op : uint8_t {
    kOpCreateSource,
    kOpDestroySource,
    kOpCreateRoom,
    kOpDestroyRoom,
    kOpCreateOccluder,
    kOpDestroyOccluder,
    kOpCreateListener,
    kOpDestroyListener,
    kOpSetParam,        // kind, id, key byte ((b % 24) - 2), value
    kOpSetPosition,     // kind, id, 3 values
    kOpSetQuaternion,   // kind, id, 4 values
    kOpSetSize,         // kind, id, 3 values
    kOpFeature,         // kind, id, byte: feature (b & 7) - 1, on when b & 8
    kOpFill,            // id, length selector, channels, signal
    kOpTick,            // id
    kOpBlock,           // length selector
    kOpRenderBlocks,    // count, signal: every live source filled and ticked, then a block, count times
    kOpSourceRecord,    // id, flags, 3 small ints, 7 values, 3 position values, rotation selector, table byte
    kOpCoverTables,     // id, which (ids / ratios), first id, ratio value
    kOpListenerRecord,  // flags, gain value, 3 position values, rotation selector, models byte, text byte
                        // (below 0xF0: one of kTexts; from 0xF0 on: that many raw bytes follow)
    kOpRoomRecord,      // id, flags, preset, 6 materials, 6 rate values, size 3 values, position 3 values, level
    kOpOccluderRecord,  // id, enable, material, type, strategy, 9 values
    kOpRoomWalls,       // id, 6 materials; then 6 values
    kOpEulerRotation,   // kind, id, 3 values (no object takes three angles: std::logic_error)
    kOpCount
};

uint32_t fillLength(uint8_t selector, uint32_t frame) {
    switch (selector % 8) {
        case 5:
            return 0;
        case 6:
            return frame / 2;
        case 7:
            return frame + 1;
        default:
            return frame;
    }
}

int blockLength(uint8_t selector, uint32_t frame) {
    switch (selector % 8) {
        case 4:
            return 1;
        case 5:
            return 0;
        case 6:
            return -1;
        case 7:
            return static_cast<int>(2 * frame);
        default:
            return static_cast<int>(frame);
    }
}

// Source samples of a few kinds; full scale and beyond, non-finite and subnormal ones included.
void makeSignal(uint8_t kind, std::vector<float>& out, size_t count, uint32_t& seed) {
    for (size_t i = 0; i < count; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float noise = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
        float v = 0.0f;
        switch (kind % 10) {
            case 0:
                v = 0.0f;
                break;
            case 1:
                v = std::sin(0.07f * static_cast<float>(i));
                break;
            case 2:
                v = noise;
                break;
            case 3:
                v = (i / 17) % 2 ? 1.0f : -1.0f;
                break;
            case 4:
                v = 1.0f;
                break;
            case 5:
                v = 1e30f * noise;
                break;
            case 6:
                v = i % 7 == 3 ? std::numeric_limits<float>::quiet_NaN()
                               : (i % 11 == 5 ? std::numeric_limits<float>::infinity() : noise);
                break;
            case 7:
                v = std::numeric_limits<float>::denorm_min() * static_cast<float>(i % 5);
                break;
            case 8:
                v = i % 2 ? 1.0f : -1.0f;
                break;
            default:
                v = 8.0f * noise;
                break;
        }
        out[i] = v;
    }
}

void quaternionFrom(uint8_t selector, Bytes& in, float (&q)[4]) {
    switch (selector % 4) {
        case 0:
            q[0] = q[1] = q[2] = 0.0f;
            q[3] = 1.0f;
            break;
        case 1:
            q[0] = q[2] = 0.0f;
            q[1] = 0.7071068f;
            q[3] = 0.7071068f;
            break;
        case 2:
            q[0] = q[1] = q[2] = q[3] = std::numeric_limits<float>::max();
            break;
        default:
            for (float& x : q) x = in.value();
            break;
    }
}

[[noreturn]] void finding(const char* what, const char* detail) {
    std::fprintf(stderr, "engine_api_fuzz finding: %s%s%s\n", what, detail[0] ? ": " : "", detail);
    std::abort();
}

// The logging engine keeps its plain engine to itself and reports a failed block in its log: this sink, present
// while one input runs, takes that report.
class BlockFailureSink : public google::LogSink {
public:
    BlockFailureSink() { google::AddLogSink(this); }
    ~BlockFailureSink() override { google::RemoveLogSink(this); }
    BlockFailureSink(const BlockFailureSink&) = delete;
    BlockFailureSink& operator=(const BlockFailureSink&) = delete;
    void send(google::LogSeverity severity, const char*, const char*, int, const google::LogMessageTime&,
              const char* message, size_t length) override {
        static constexpr char kPrefix[] = "block rendered as silence";
        if (severity >= google::GLOG_WARNING && length >= sizeof kPrefix - 1 &&
            std::memcmp(message, kPrefix, sizeof kPrefix - 1) == 0) {
            failure_.assign(message, length);
        }
    }
    // The report of the latest failed block since the last call, empty when none.
    std::string take() { return std::exchange(failure_, std::string()); }

private:
    std::string failure_;
};

// The log goes to the sinks only: no log files, nothing on the console below errors. Once per process, and only
// when nobody (the test program) has set logging up already.
void quietLogging() {
    static const bool once = [] {
        if (!google::IsGoogleLoggingInitialized()) {
            google::InitGoogleLogging("engine_api_fuzz");
            for (google::LogSeverity s = google::GLOG_INFO; s < google::NUM_SEVERITIES; ++s)
                google::SetLogDestination(s, "");
            FLAGS_logtostderr = false;
            FLAGS_stderrthreshold = google::GLOG_ERROR;
        }
        return true;
    }();
    (void)once;
}

class Harness {
public:
    // `impl` is the plain engine when the harness can see it; otherwise failed blocks come from `sink`.
    Harness(TavonumaEngine& engine, TavonumaEngineImpl* impl, BlockFailureSink* sink)
        : engine_(engine), impl_(impl), sink_(sink) {}

    void run(Bytes& in) {
        for (int steps = 0; !in.empty() && steps < kMaxSteps; ++steps) step(in);
    }

private:
    static constexpr int kMaxSteps = 1024;
    static constexpr int kMaxBlocks = 96;  // bounds the time one input takes
    static constexpr int kMaxSources = 24;
    static constexpr size_t kTableCapacity = 64;

    TavonumaProperty* pick(uint8_t kind, int id) {
        switch (kind % 4) {
            case 0:
                return engine_.getSource(id);
            case 1:
                return engine_.getRoom(id);
            case 2:
                return engine_.getOccluder(id);
            default:
                return engine_.getListener(id);
        }
    }
    TavonumaProperty* pickNext(Bytes& in) {
        const uint8_t kind = in.u8();
        return pick(kind, in.id());
    }

    void block(int len) {
        if (blocks_ >= kMaxBlocks) return;
        ++blocks_;
        const uint32_t frame = engine_.getFrameLen();
        // The buffer holds exactly what the host asks for, so that the address sanitizer sees any write past it;
        // a request for nothing gets one float that must stay as it was.
        const size_t asked = len > 0 ? 2 * static_cast<size_t>(len) : 1;
        std::vector<float> out(asked, 12345.0f);
        engine_.getEngineOut(out.data(), len);
        if (impl_ && !impl_->lastBlockFailure().empty())
            finding("a block failed inside", impl_->lastBlockFailure().c_str());
        if (sink_) {
            const std::string failure = sink_->take();
            if (!failure.empty()) finding("a block failed inside", failure.c_str());
        }
        const size_t written = len > 0 ? 2 * std::min<size_t>(static_cast<size_t>(len), frame) : 0;
        for (size_t i = 0; i < written; ++i) {
            if (!std::isfinite(out[i])) finding("an output sample is not finite", "");
            if (out[i] > 1.0f || out[i] < -1.0f) finding("an output sample lies outside [-1, 1]", "");
        }
        for (size_t i = written; i < out.size(); ++i) {
            if (out[i] != 12345.0f) finding("a sample was written past the host's length", "");
        }
    }

    void fill(int id, uint32_t len, uint32_t channels, uint8_t signal) {
        const size_t count = static_cast<size_t>(len) * std::max(channels, 1u);
        samples_.resize(std::max<size_t>(count, 1));
        makeSignal(signal, samples_, count, seed_);
        engine_.fillInputData(id, samples_.data(), len, channels);
    }

    // Tables the host hands over must outlive their use: they stay until the engine is gone. One pair per record.
    void sourceRecord(Bytes& in) {
        TavonumaProperty* p = engine_.getSource(in.id());
        const uint8_t flags = in.u8();
        tavonuma::SourceProp r;
        r.spatializerEnable = flags & 1;
        r.reverbEnable = (flags >> 1) & 1;
        r.occlusionEnable = (flags >> 2) & 1;
        r.soundDecayEnable = (flags >> 3) & 1;
        r.sourceDirectivityEnable = (flags >> 4) & 1;
        r.nearfieldEnable = (flags >> 5) & 1;
        r.chNum = in.u8() % 9;
        r.occType = in.u8() % 3;
        r.decayMode = in.u8() % 6;
        const auto v = in.values<7>();
        r.gain = v[0];
        r.minDistance = v[1];
        r.maxDistance = v[2];
        r.minDecayVolumeDb = v[3];
        r.shape = v[4];
        r.focus = v[5];
        r.nearInten = v[6];
        const auto pos = in.values<3>();
        std::copy(pos.begin(), pos.end(), r.srcPos);
        quaternionFrom(in.u8(), in, r.srcRot);
        const uint8_t table = in.u8();
        r.coverRatioSize = table % 6;
        if (table & 0x40 && r.coverRatioSize > 0) {
            auto& ids = idTables_.emplace_back(r.coverRatioSize);
            auto& ratios = ratioTables_.emplace_back(r.coverRatioSize);
            for (uint32_t i = 0; i < r.coverRatioSize; ++i) {
                ids[i] = static_cast<int32_t>(i);
                ratios[i] = 0.25f * static_cast<float>(i + (table >> 3) % 4);
            }
            r.coverRatioId = ids.data();
            r.coverRatio = ratios.data();
        }
        if (p) p->setParam(-1, &r);
    }

    void coverTables(Bytes& in) {
        TavonumaProperty* p = engine_.getSource(in.id());
        const uint8_t which = in.u8();
        const int first = in.id();
        const float ratio = in.value();
        // The property copies at most the size of the tables it was given; the host's arrays here are larger.
        std::array<int32_t, kTableCapacity> ids{};
        std::array<float, kTableCapacity> ratios{};
        for (size_t i = 0; i < kTableCapacity; ++i) {
            ids[i] = static_cast<int32_t>(static_cast<uint32_t>(first) + static_cast<uint32_t>(i));  // wraps
            ratios[i] = ratio;
        }
        if (!p) return;
        if (which & 1)
            p->setParam(8, ids.data());
        else
            p->setParam(9, ratios.data());
    }

    void listenerRecord(Bytes& in) {
        const uint8_t flags = in.u8();
        tavonuma::ListenerProp r;
        r.gain = in.value();
        const auto pos = in.values<3>();
        std::copy(pos.begin(), pos.end(), r.pos);
        quaternionFrom(in.u8(), in, r.rot);
        const uint8_t models = in.u8();
        r.hrtfModel = models & 3;
        r.headsetModel = (models >> 2) & 3;
        r.isReset = flags & 1;
        r.watermarkEnable = (flags >> 1) & 1;
        r.isInRoom = (flags >> 2) & 1;
        const uint8_t text = in.u8();
        if (text < 0xF0) {
            r.watermarkString = kTexts[text % 8];
        } else {
            for (int i = 0; i < text - 0xF0; ++i) r.watermarkString.push_back(static_cast<char>(in.u8()));
        }
        if (auto* p = engine_.getListener(0)) p->setParam(-1, &r);
    }

    void roomRecord(Bytes& in) {
        TavonumaProperty* p = engine_.getRoom(in.id());
        const uint8_t flags = in.u8();
        tavonuma::RoomProp r;
        r.enable = flags & 1;
        r.isLisRoom = (flags >> 1) & 1;
        r.preset = in.u8() % 8;
        for (uint32_t& m : r.material) m = in.u8() % 56;
        const auto rates = in.values<6>();
        std::copy(rates.begin(), rates.end(), r.reflectionRate);
        const auto size = in.values<3>();
        std::copy(size.begin(), size.end(), r.size);
        const auto pos = in.values<3>();
        std::copy(pos.begin(), pos.end(), r.pos);
        r.reverbLevel = in.value();
        if (p) p->setParam(-1, &r);
    }

    void occluderRecord(Bytes& in) {
        TavonumaProperty* p = engine_.getOccluder(in.id());
        tavonuma::OccluderProp r;
        r.enable = in.u8() % 3;
        r.material = in.u8() % 56;
        r.type = in.u8() % 5;
        r.strategy = in.u8() % 6;
        const auto v = in.values<9>();
        std::copy(v.begin(), v.begin() + 3, r.pos);
        std::copy(v.begin() + 3, v.begin() + 6, r.size);
        r.radius = v[6];
        r.height = v[7];
        r.density = v[8];
        r.rhf = -r.density * 10.0f;
        r.lfratio = 0.5f;
        r.angle = 0.0f;
        if (p) p->setParam(-1, &r);
    }

    void roomWalls(Bytes& in) {
        TavonumaProperty* p = engine_.getRoom(in.id());
        uint32_t materials[6];
        for (uint32_t& m : materials) m = in.u8() % 56;
        const auto rates = in.values<6>();
        float reflection[6];
        std::copy(rates.begin(), rates.end(), reflection);
        if (!p) return;
        p->setParam(1, materials);
        p->setParam(8, reflection);
    }

    void step(Bytes& in) {
        const uint32_t frame = engine_.getFrameLen();
        switch (static_cast<Op>(in.u8() % kOpCount)) {
            case kOpCreateSource: {
                const uint32_t channels = in.u8() % 4;
                if (sourcesMade_ < kMaxSources) {
                    ++sourcesMade_;
                    const int id = engine_.createSource(channels);
                    if (id >= 0) liveSources_.push_back(id);
                }
                break;
            }
            case kOpDestroySource: {
                const int id = in.id();
                engine_.destroySource(id);
                liveSources_.erase(std::remove(liveSources_.begin(), liveSources_.end(), id), liveSources_.end());
                break;
            }
            case kOpCreateRoom:
                engine_.createRoom();
                break;
            case kOpDestroyRoom:
                engine_.destroyRoom(in.id());
                break;
            case kOpCreateOccluder:
                engine_.createOccluder();
                break;
            case kOpDestroyOccluder:
                engine_.destroyOccluder(in.id());
                break;
            case kOpCreateListener:
                engine_.createListener();
                break;
            case kOpDestroyListener:
                engine_.destroyListener(in.id());
                break;
            case kOpSetParam: {
                TavonumaProperty* p = pickNext(in);
                const int key = static_cast<int>(in.u8() % 24) - 2;
                const float v = in.value();
                if (p) p->setParam(key, v);
                break;
            }
            case kOpSetPosition: {
                TavonumaProperty* p = pickNext(in);
                const auto v = in.values<3>();
                if (p) p->setPosition(v[0], v[1], v[2]);
                break;
            }
            case kOpSetQuaternion: {
                TavonumaProperty* p = pickNext(in);
                const auto v = in.values<4>();
                if (p) p->setRotation(v[0], v[1], v[2], v[3]);
                break;
            }
            case kOpSetSize: {
                TavonumaProperty* p = pickNext(in);
                const auto v = in.values<3>();
                try {
                    if (p) p->setSize(v[0], v[1], v[2]);
                } catch (const std::logic_error&) {
                }
                break;
            }
            case kOpFeature: {
                TavonumaProperty* p = pickNext(in);
                const uint8_t b = in.u8();
                const int feature = static_cast<int>(b & 7) - 1;
                if (!p) break;
                if (b & 8)
                    p->enableFeature(feature);
                else
                    p->disableFeature(feature);
                break;
            }
            case kOpFill: {
                const int id = in.id();
                const uint32_t len = fillLength(in.u8(), frame);
                const uint32_t channels = in.u8() % 9;
                fill(id, len, channels, in.u8());
                break;
            }
            case kOpTick:
                engine_.updateSourceCount(in.id());
                break;
            case kOpBlock:
                block(blockLength(in.u8(), frame));
                break;
            case kOpRenderBlocks: {
                const int count = 1 + in.u8() % 8;
                const uint8_t signal = in.u8();
                for (int b = 0; b < count; ++b) {
                    for (int id : liveSources_) {
                        fill(id, frame, 1, signal);
                        engine_.updateSourceCount(id);
                    }
                    block(static_cast<int>(frame));
                }
                break;
            }
            case kOpSourceRecord:
                sourceRecord(in);
                break;
            case kOpCoverTables:
                coverTables(in);
                break;
            case kOpListenerRecord:
                listenerRecord(in);
                break;
            case kOpRoomRecord:
                roomRecord(in);
                break;
            case kOpOccluderRecord:
                occluderRecord(in);
                break;
            case kOpRoomWalls:
                roomWalls(in);
                break;
            case kOpEulerRotation: {
                TavonumaProperty* p = pickNext(in);
                const auto v = in.values<3>();
                try {
                    if (p) p->setRotation(v[0], v[1], v[2]);
                } catch (const std::logic_error&) {
                }
                break;
            }
            case kOpCount:
                break;
        }
    }

    TavonumaEngine& engine_;
    TavonumaEngineImpl* impl_;
    BlockFailureSink* sink_;
    std::vector<int> liveSources_;
    std::vector<float> samples_;
    std::deque<std::vector<int32_t>> idTables_;
    std::deque<std::vector<float>> ratioTables_;
    uint32_t seed_ = 1;
    int blocks_ = 0;
    int sourcesMade_ = 0;
};

}  // namespace

int runEngineApiInput(int engineType, const uint8_t* data, size_t size) {
    if (engineType == 1) quietLogging();
    Bytes in(data, size);
    const Config config = kConfigs[in.u8() % std::size(kConfigs)];
    std::optional<BlockFailureSink> sink;
    if (engineType == 1) sink.emplace();
    TavonumaEngine* engine = tavonuma::createEngine(engineType, config.rate, config.frame);
    if (engine == nullptr) finding("createEngine refused a supported configuration", "");
    auto* impl = dynamic_cast<TavonumaEngineImpl*>(engine);
    if (engineType == 0 && impl == nullptr) finding("the plain engine is not the engine implementation", "");
    {
        // The engine goes first: the cover-ratio tables the harness handed over must outlive it.
        Harness harness(*engine, impl, sink ? &*sink : nullptr);
        harness.run(in);
        tavonuma::destroyEngine(&engine);
    }
    return 0;
}
