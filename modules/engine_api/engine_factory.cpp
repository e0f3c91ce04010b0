#include <memory>

#include "Engine/engine_util.h"
#include "Engine/tavonuma_engine_impl.h"
#include "engine_api/loggable_engine/loggable_engine.h"
#include "engine_api/tavo_numa_engine.h"
#include "utility/watermark/watermark_format.h"

namespace tavonuma {

TavonumaEngine* createEngine(int type, uint32_t samplingRate, uint32_t frameLen) {
    // Only rates the engine has tables for, and block lengths that both the watermark writer and the binaural
    // decoder divide evenly: anything else would throw or drop samples in every block.
    // The upper bound keeps every block allocation small enough to succeed.
    const uint32_t multiple = util::requiredFrameMultiple(samplingRate);
    if (multiple == 0 || frameLen == 0 || frameLen > TavonumaEngine::MAX_FRAME_LEN || frameLen % multiple != 0)
        return nullptr;

    std::unique_ptr<TavonumaEngine> engine;
    if (type == 0) {
        engine = std::make_unique<TavonumaEngineImpl>(samplingRate, frameLen);
    } else if (type == 1) {
        engine = std::make_unique<LoggableEngine>(samplingRate, frameLen);
    } else {
        return nullptr;
    }
    engine->buildPath();
    return engine.release();
}

void destroyEngine(TavonumaEngine** engine) {
    if (engine == nullptr || *engine == nullptr) return;
    delete *engine;
    *engine = nullptr;
}

uint32_t longestWatermarkText(uint32_t samplingRate) {
    return static_cast<uint32_t>(tolv::util::wm::maxTextLengthAt(samplingRate));
}

}  // namespace tavonuma
