#include "engine_api/loggable_engine/loggable_engine.h"

#include <glog/logging.h>

#include <cstdlib>
#include <ctime>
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

// glog stamps every line with the local time and works out the zone's offset with mktime, which makes glibc run
// tzset for every line. With TZ unset, tzset cannot tell that nothing changed: it frees and copies the default
// zone's name and looks at /etc/localtime again for each line, so the lines of the audio calls would allocate.
// With TZ set and unchanged it returns at once. So when the host names no zone, the engine names the one glibc
// reads anyway: ":/etc/localtime" (the leading colon names a zone file), glibc's default zone file, so local
// times stay as they were. Done on every engine's creation, not once, so that a host that took TZ away again is
// covered from its next engine on; it costs a getenv. setenv must not race another thread's getenv or setenv:
// engines are made in the host's own calls, never from the audio callback, and a host that makes them while other
// threads read the environment should set TZ itself. tzset here takes the one reload the new value costs in the
// host's call, before any audio call logs.
void nameDefaultTimeZoneIfUnset() {
    if (std::getenv("TZ") == nullptr) {
        setenv("TZ", ":/etc/localtime", 0);
        tzset();
    }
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

// An object's record in a log line written inside the block: the audio side's copy, the record the block renders
// with, taken without waiting for a setter.
template <class Concrete>
struct RecordText {
    const Concrete& property;
};

template <class Concrete>
std::ostream& operator<<(std::ostream& os, const RecordText<Concrete>& text) {
    return text.property.printLatest(os);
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

// The hand-over's lines: its own, then the record of every object in the engine's registries as they stand.
void logTranslation(const TavonumaEngineImpl& engine) {
    LOG(INFO) << "translateProperties";
    logRegistry<SourceProperty>(engine.sources(), "source", "'source' Must be non NULL");
    logRegistry<RoomProperty>(engine.rooms(), "room", "'room' Must be non NULL");
    logRegistry<OccluderProperty>(engine.occluders(), "occluder", "'occ' Must be non NULL");
    logRegistry<ListenerProperty>(engine.listeners(), "listener", "'listener' Must be non NULL");
}

}  // namespace

// The records are logged by the block itself, just before it hands them over: by then the block has taken back
// the sources set aside that ticked again, so a source's first sounding block logs its record too, and the
// occlusion results in a source's record are the ones this block measured. A block that hands nothing over (the
// engine rests, or the block failed before) has its records logged after it, as they then stand.
class LoggableEngine::Blocks : public TavonumaEngineImpl {
public:
    using TavonumaEngineImpl::TavonumaEngineImpl;

    void translateProperties() override {
        logQuietly([&] { logTranslation(*this); });
        handedOver_ = true;
        TavonumaEngineImpl::translateProperties();
    }

    // Whether the block since the last call handed the records over (and logged them).
    bool takeHandedOver() { return std::exchange(handedOver_, false); }

private:
    bool handedOver_ = false;
};

LoggableEngine::LoggableEngine(uint32_t samplingRate, uint32_t frameLen)
    : TavonumaEngine(samplingRate, frameLen), engine_(std::make_unique<Blocks>(samplingRate, frameLen)) {
    nameDefaultTimeZoneIfUnset();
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
        runPreprocessor();
        process();
        runPostProcessing();
    });
    engine_->takeHandedOver();
    engine_->getEngineOut(output, len);
    // The block's own notes are INFO lines like the rest: glog opens a log file per severity on its first line of
    // that severity, and a first WARNING would open one inside the host's audio callback.
    logQuietly([&] {
        if (!engine_->takeHandedOver()) logTranslation(*engine_);
        if (!engine_->lastBlockFailure().empty())
            LOG(INFO) << "block rendered as silence: " << engine_->lastBlockFailure();
        // Once per change, not per block: the text stays refused until the host changes it.
        const auto refused = engine_->refusedWatermarkText();
        if (refused != loggedWatermarkRefusal_) {
            if (refused.first != 0)
                LOG(INFO) << "watermark text of " << refused.first << " characters not written: a recording at "
                          << engine_->getSamplingRate() << " Hz carries at most " << refused.second << " surely";
            loggedWatermarkRefusal_ = refused;
        }
        LOG(INFO) << "get engine out finish";
    });
}

void LoggableEngine::translateProperties() { logTranslation(*engine_); }

}  // namespace tavonuma
