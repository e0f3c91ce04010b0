// A minimal host: a listener, one source 2 m to its left playing a tone, one second of blocks.
#include <engine_api/tavo_numa_engine.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

int main() {
    using namespace tavonuma;
    const uint32_t rate = 48000, frame = 1024;
    TavonumaEngine* engine = createEngine(0, rate, frame);  // type 0: the plain engine
    if (engine == nullptr) return 1;
    engine->createListener();                  // id 0, at the origin, facing +z
    const int id = engine->createSource(1);    // a mono source
    TavonumaProperty* source = engine->getSource(id);
    source->setParam(source_key::GAIN, -6.0f);  // dB; a new source starts at -96 dB
    source->setPosition(-2.0f, 0.0f, 0.0f);     // metres; -x is to the listener's left
    std::vector<float> in(frame), out(2 * frame);
    float left = 0.0f, right = 0.0f;
    for (uint32_t block = 0; block < rate / frame; ++block) {
        for (uint32_t i = 0; i < frame; ++i)
            in[i] = 0.5f * std::sin(6.2831853f * 440.0f * static_cast<float>(block * frame + i) / rate);
        engine->fillInputData(id, in.data(), frame, 1);  // the source's samples for this block
        engine->updateSourceCount(id);                   // its tick: once per block
        engine->getEngineOut(out.data(), frame);         // runs the block: left, right interleaved
        for (uint32_t i = 0; i < frame; ++i) {
            left = std::max(left, std::fabs(out[2 * i]));
            right = std::max(right, std::fabs(out[2 * i + 1]));
        }
    }
    destroyEngine(&engine);
    std::printf("peak left %.3f, right %.3f\n", left, right);
    return left > right ? 0 : 1;  // heard on the left
}
