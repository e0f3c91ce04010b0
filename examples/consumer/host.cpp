// A host built against an installed Zentaro: renders a few blocks of a tone through the engine (every output block
// complete and finite) and asks the decoder library about a recording that does not exist (code 2). Exits 0 when
// everything answers as documented.
//   zentaro_host
#include <engine_api/general/tavonuma_props.h>
#include <engine_api/tavo_numa_engine.h>
#include <kestrum_dll.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <vector>

// From decode_missing.c: the decoder library called from C.
extern "C" int decodeMissingRecording(float* seconds);

namespace {

constexpr unsigned kRate = 48000;
constexpr unsigned kFrame = 1024;
constexpr int kBlocks = 8;

int fail(const char* what) {
    std::fprintf(stderr, "zentaro_host: %s\n", what);
    return 1;
}

}  // namespace

int main() {
    tavonuma::TavonumaEngine* engine = tavonuma::createEngine(0, kRate, kFrame);
    if (engine == nullptr) return fail("createEngine returned no engine");
    if (engine->createListener() != 0) return fail("the listener did not get id 0");
    const int source = engine->createSource(1);
    tavonuma::TavonumaProperty* property = engine->getSource(source);
    if (source < 0 || property == nullptr) return fail("the source was refused");
    property->setParam(tavonuma::source_key::GAIN, 0.0f);  // dB

    std::vector<float> tone(kFrame);
    std::vector<float> out(2 * kFrame);
    double level = 0.0;
    for (int block = 0; block < kBlocks; ++block) {
        for (unsigned i = 0; i < kFrame; ++i) {
            const double t = static_cast<double>(block * kFrame + i) / kRate;
            tone[i] = 0.25f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * t));
        }
        engine->fillInputData(source, tone.data(), kFrame, 1);
        engine->updateSourceCount(source);
        // Every one of the block's 2 x frame length floats must be written, each a finite sample.
        std::fill(out.begin(), out.end(), std::numeric_limits<float>::quiet_NaN());
        engine->getEngineOut(out.data(), static_cast<int>(kFrame));
        double energy = 0.0;
        for (float v : out) {
            if (!std::isfinite(v)) return fail("the engine left a sample unwritten or not a number");
            energy += static_cast<double>(v) * v;
        }
        level = std::sqrt(energy / out.size());
    }
    tavonuma::destroyEngine(&engine);
    if (engine != nullptr) return fail("destroyEngine left the pointer set");
    std::printf("zentaro_host: %d stereo blocks of %u frames rendered, last block's RMS level %.4f\n", kBlocks,
                kFrame, level);

    const float untouched = -1.0f;
    float seconds = untouched;
    const int code = decodeMissingRecording(&seconds);
    std::printf("zentaro_host: startDecode on a missing recording returned %d\n", code);
    if (code != KESTRUM_CANNOT_OPEN) return fail("a missing recording must give code 2");
    if (seconds != untouched) return fail("code 2 must leave the decoding time alone");
    return 0;
}
