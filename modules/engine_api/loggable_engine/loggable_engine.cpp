#include "engine_api/loggable_engine/loggable_engine.h"

#include <glog/logging.h>

#include <mutex>

#include "Engine/property/listener_property.h"
#include "Engine/property/occluder_property.h"
#include "Engine/property/room_property.h"
#include "Engine/property/source_property.h"

namespace tavonuma {
namespace {

// glog is initialised at most once per process, and not at all when the host (or another library) already did:
// a second initialisation would abort the process.
void initLoggingOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (!google::IsGoogleLoggingInitialized()) google::InitGoogleLogging("tavonumaEngine");
    });
}

// Runs a logging step; a failure inside it (no memory for the text) loses the log lines, never the call.
template <class Fn>
void logQuietly(Fn&& fn) noexcept {
    try {
        fn();
    } catch (...) {
    }
}

TavonumaProperty* logIfMissing(TavonumaProperty* property) {
    if (property == nullptr) LOG(INFO) << "property not found";
    return property;
}

// An object's record in a log line written inside the block. The block never waits for a setter: while one holds
// the object's lock, the line carries a note in place of the record (the block itself goes on with the values it
// already has, and the write is heard in the next block that finds the object free).
template <class Concrete>
struct RecordText {
    const Concrete& property;
};

template <class Concrete>
std::ostream& operator<<(std::ostream& os, const RecordText<Concrete>& text) {
    if (!text.property.tryPrintTo(os)) os << "(record being written)";
    return os;
}

template <class Concrete>
void logRegistry(const Properties& registry, const char* label, const char* checkMessage) {
    for (const auto& [id, property] : registry) {
        const auto* concrete = google::CheckNotNull(__FILE__, __LINE__, checkMessage,
                                                    dynamic_cast<const Concrete*>(property.get()));
        // Printed into the log line itself: the text costs no allocation in the host's audio callback.
        LOG(INFO) << "translating " << label << " " << id << "\n" << RecordText<Concrete>{*concrete};
    }
}

}  // namespace

LoggableEngine::LoggableEngine(uint32_t samplingRate, uint32_t frameLen)
    : TavonumaEngine(samplingRate, frameLen), engine_(std::make_unique<TavonumaEngineImpl>(samplingRate, frameLen)) {
    initLoggingOnce();
}

LoggableEngine::~LoggableEngine() = default;

void LoggableEngine::buildPath() { engine_->buildPath(); }

int LoggableEngine::createSource(uint32_t chnCnt) {
    if (chnCnt == 0) {
        LOG(INFO) << "channel count of source can't be zero.";
        return INVALID_ID;
    }
    const int id = engine_->createSource(chnCnt);
    LOG(INFO) << "create source, id: " << id;
    return id;
}

void LoggableEngine::destroySource(int id) {
    LOG(INFO) << "destroy source, id: " << id;
    engine_->destroySource(id);
}

TavonumaProperty* LoggableEngine::getSource(int id) {
    LOG(INFO) << "get source, id: " << id;
    return logIfMissing(engine_->getSource(id));
}

int LoggableEngine::createRoom() {
    const int id = engine_->createRoom();
    LOG(INFO) << "create room, id: " << id;
    return id;
}

void LoggableEngine::destroyRoom(int id) {
    LOG(INFO) << "destroy room, id: " << id;
    engine_->destroyRoom(id);
}

TavonumaProperty* LoggableEngine::getRoom(int id) {
    LOG(INFO) << "get room, id: " << id;
    return logIfMissing(engine_->getRoom(id));
}

int LoggableEngine::createOccluder() {
    const int id = engine_->createOccluder();
    LOG(INFO) << "create occluder, id: " << id;
    return id;
}

void LoggableEngine::destroyOccluder(int id) {
    LOG(INFO) << "destroy occluder, id: " << id;
    engine_->destroyOccluder(id);
}

TavonumaProperty* LoggableEngine::getOccluder(int id) {
    LOG(INFO) << "get occluder, id: " << id;
    return logIfMissing(engine_->getOccluder(id));
}

int LoggableEngine::createListener() {
    LOG(INFO) << "create listener";
    return engine_->createListener();
}

void LoggableEngine::destroyListener(int) {
    LOG(INFO) << "destroy listener";
    engine_->destroyListener(0);
}

TavonumaProperty* LoggableEngine::getListener(int) {
    LOG(INFO) << "get listener";
    return logIfMissing(engine_->getListener(0));
}

void LoggableEngine::fillInputData(int sourceId, const float* input, uint32_t len, uint32_t chNum) {
    LOG(INFO) << "fill input data";
    engine_->fillInputData(sourceId, input, len, chNum);
}

void LoggableEngine::updateSourceCount(int sourceId) {
    LOG(INFO) << "update source count";
    engine_->updateSourceCount(sourceId);
}

void LoggableEngine::getEngineOut(float* output, int len) {
    // Building the log text allocates and can fail; the block must render all the same, and nothing may leave
    // the host's audio callback. A fatal registry check still ends the process, as it does everywhere.
    logQuietly([&] {
        LOG(INFO) << "get engine out";
        translateProperties();
        runPreprocessor();
        process();
        runPostProcessing();
    });
    engine_->getEngineOut(output, len);
    logQuietly([&] {
        if (!engine_->lastBlockFailure().empty())
            LOG(WARNING) << "block rendered as silence: " << engine_->lastBlockFailure();
        // Once per change, not per block: the text stays refused until the host changes it.
        const auto refused = engine_->refusedWatermarkText();
        if (refused != loggedWatermarkRefusal_) {
            if (refused.first != 0)
                LOG(WARNING) << "watermark text of " << refused.first << " characters not written: a recording at "
                             << engine_->getSamplingRate() << " Hz carries at most " << refused.second << " surely";
            loggedWatermarkRefusal_ = refused;
        }
        LOG(INFO) << "get engine out finish";
    });
}

void LoggableEngine::translateProperties() {
    LOG(INFO) << "translateProperties";
    logRegistry<SourceProperty>(engine_->sources(), "source", "'source' Must be non NULL");
    logRegistry<RoomProperty>(engine_->rooms(), "room", "'room' Must be non NULL");
    logRegistry<OccluderProperty>(engine_->occluders(), "occluder", "'occ' Must be non NULL");
    logRegistry<ListenerProperty>(engine_->listeners(), "listener", "'listener' Must be non NULL");
}

}  // namespace tavonuma
