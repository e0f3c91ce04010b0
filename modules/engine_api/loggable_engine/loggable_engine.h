#pragma once
// The engine that logs every call: it owns a plain engine, forwards to it and writes one log line per call and,
// once per block, the parameter text of every object the block hands over, as the block hands it over.
#include <memory>
#include <utility>

#include "Engine/tavonuma_engine_impl.h"
#include "engine_api/tavo_numa_engine.h"

namespace tavonuma {

class LoggableEngine : public TavonumaEngine {
public:
    LoggableEngine(uint32_t samplingRate, uint32_t frameLen);
    ~LoggableEngine() override;

    void buildPath() override;
    int createSource(uint32_t chnCnt) override;
    void destroySource(int id) override;
    TavonumaProperty* getSource(int id) override;
    int createRoom() override;
    void destroyRoom(int id) override;
    TavonumaProperty* getRoom(int id) override;
    int createOccluder() override;
    void destroyOccluder(int id) override;
    TavonumaProperty* getOccluder(int id) override;
    int createListener() override;
    void destroyListener(int id) override;
    TavonumaProperty* getListener(int id) override;
    void fillInputData(int sourceId, const float* input, uint32_t len, uint32_t chNum) override;
    void updateSourceCount(int sourceId) override;
    void getEngineOut(float* output, int len) override;
    void translateProperties() override;
    void runPreprocessor() override {}
    void process() override {}
    void runPostProcessing() override {}

private:
    // The plain engine, which logs the records of its block's hand-over inside the block.
    class Blocks;

    std::unique_ptr<Blocks> engine_;
    // The watermark refusal last logged (text length, longest length), so that it is logged once per change.
    std::pair<size_t, size_t> loggedWatermarkRefusal_{0, 0};
};

}  // namespace tavonuma
