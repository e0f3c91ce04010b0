#include "Engine/tavonuma_engine_impl.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>

#include "Engine/property/listener_property.h"
#include "Engine/property/occluder_property.h"
#include "Engine/property/room_property.h"
#include "Engine/property/source_property.h"
#include "basic/simd_util.h"
#include "utility/simd/denormals.h"

namespace tavonuma {

using tolv::basic::Frame;

TavonumaEngineImpl::TavonumaEngineImpl(uint32_t samplingRate, uint32_t frameLen)
    : TavonumaEngine(samplingRate, frameLen),
      sourceMetaPool_(std::make_shared<SourceMetaPool>()),
      roomMetaPool_(std::make_shared<RoomMetaPool>()),
      occMetaPool_(std::make_shared<OccluderMetaPool>()),
      lisMetaPool_(std::make_shared<ListenerMetaPool>()),
      poolArr_{&sourceMetaPool_, &roomMetaPool_, &occMetaPool_, &lisMetaPool_},
      silence_(Frame::create(1, samplingRate_, frameLen_)) {
    quietMix_.settle(samplingRate_);
}

TavonumaEngineImpl::~TavonumaEngineImpl() = default;

void TavonumaEngineImpl::buildPath() {
    if (processorList_.empty()) {
        auto occlusion = std::make_shared<OccProcessor>();
        occlusion->setSampleRate(samplingRate_);
        processorList_.resize(PROCESSOR_NUM);
        processorList_[MONO_OCC] = std::move(occlusion);
    }
    // The chain is built once; a second call changes nothing.
    if (!rendererList_.empty()) return;
    srcBuffer_ = std::make_shared<SourceBufferRenderer>(&sourceBuffer_);
    rendererList_ = createRendererList();
    for (const auto& stage : rendererList_) stage.renderer->setBlockShape(samplingRate_, frameLen_);
}

OccProcessor* TavonumaEngineImpl::occProcessor() const {
    return processorList_.size() > MONO_OCC ? dynamic_cast<OccProcessor*>(processorList_[MONO_OCC].get()) : nullptr;
}

// ---- objects -------------------------------------------------------------------------------------------------

namespace {

// A failed create hands its id back while it is still the last one its counter issued.
void giveBackId(std::atomic<int>& counter, int id) {
    int issued = id + 1;
    counter.compare_exchange_strong(issued, id);
}

// Registers a new room or occluder under the next id of `counter`: its property and its meta. When memory runs out
// part of the way, what was made is taken back and the id handed back: the engine is as it was.
template <class Property, class Pool>
int addObject(std::atomic<int>& counter, Properties& registry, Pool& pool) {
    const int id = counter.fetch_add(1);
    try {
        auto property = std::make_unique<Property>(id);
        pool.reserve(pool.getMetaNum() + 1);  // so that taking the meta back needs no memory
        property->toMeta(*pool.acquireMeta(id));
        registry.emplace(id, std::move(property));
    } catch (...) {
        pool.removeMeta(id);
        giveBackId(counter, id);
        throw;
    }
    return id;
}

// Removes a room or occluder; false for an id that names none. The pool's room for the meta is made first, so the
// call completes or changes nothing.
template <class Pool>
bool removeObject(int id, Properties& registry, Pool& pool) {
    if (registry.find(id) == registry.end()) return false;
    pool.reserve(pool.getMetaNum());
    pool.removeMeta(id);
    registry.erase(id);
    return true;
}

}  // namespace

int TavonumaEngineImpl::takeSourceId() {
    int next = sourceCounter_.load();
    while (next < SOURCE_ID_LIMIT) {
        if (sourceCounter_.compare_exchange_weak(next, next + 1)) return next;
    }
    // Every ordinary id has been handed out once: the lowest one no live source holds.
    for (size_t w = 0; w < liveSourceIds_.size(); ++w) {
        const uint64_t free = ~liveSourceIds_[w];
        if (free != 0) return static_cast<int>(w * 64 + static_cast<size_t>(std::countr_zero(free)));
    }
    return INVALID_ID;
}

int TavonumaEngineImpl::createSource(uint32_t chnCnt) {
    freeSettledSources();
    if (chnCnt == 0) return INVALID_ID;
    const int issuedBefore = sourceCounter_.load();
    const int id = takeSourceId();
    if (id == INVALID_ID) return INVALID_ID;
    try {
        prepareSource(id);
    } catch (...) {
        // Out of memory part of the way: the source is taken back whole, its id too, and the engine is as it was.
        removeSourceId(id);
        if (auto* occlusion = occProcessor()) occlusion->forgetSource(id);
        if (issuedBefore == id) giveBackId(sourceCounter_, id);
        throw;
    }
    return id;
}

void TavonumaEngineImpl::prepareSource(int id) {
    // Room in the engine's per-block tables first, the new source counted, so that taking the source back after
    // a failure further on needs no memory.
    const size_t sources = sourcesStatus_.size() + retiring_.size() + 1;
    sourceMetaPool_->reserve(sources);
    util::reserveEntries(sources_, sources);
    util::reserveEntries(sourcesStashed_, sources);
    util::reserveEntries(sourcesStatus_, sources);
    sourceBuffer_.reserve(sources);
    sourceBufferStashed_.reserve(sources);
    filledSinceLastBlock_.reserve(sources);
    tolv::basic::reserveWritten(awake_, sources);
    liveSourceIds_[static_cast<size_t>(id) / 64] |= uint64_t{1} << (static_cast<size_t>(id) % 64);
    auto property = std::make_unique<SourceProperty>(id);
    auto meta = sourceMetaPool_->acquireMeta(id);
    // A meta handed on from a destroyed source still holds that source's values: a new source starts from a new
    // source's.
    *meta = SourceMeta{};
    meta->setSampleRate(samplingRate_);
    property->toMeta(*meta);
    sources_.emplace(id, std::move(property));
    // The tick starts equal to the one last seen, so that two calls in the source's first block cancel as they
    // do in any other block.
    Status& status = sourcesStatus_[id] = Status{};
    listAwake(status, id);
    // Everything the source's blocks use is made here, so that the block in which many sources first sound
    // allocates nothing: its input frames, its occlusion records and its paths in every stage.
    inputFramePools_[id].prime(samplingRate_, frameLen_);
    if (auto* occlusion = occProcessor()) occlusion->prepareSource(id, occluders_.size());
    for (const auto& stage : rendererList_) stage.renderer->reserve(id);
}

void TavonumaEngineImpl::removeSourceId(int id) {
    sourceMetaPool_->removeMeta(id);
    sources_.erase(id);
    sourceBuffer_.erase(id);
    eraseStatus(id);
    sourcesStashed_.erase(id);
    sourceBufferStashed_.erase(id);
    filledSinceLastBlock_.erase(id);
    forgetInputFrames(id);
    // Every stage forgets the id: a later source given it starts clean, and the stages stay bounded.
    for (const auto& stage : rendererList_) stage.renderer->release(id);
    if (id >= 0 && id < SOURCE_ID_LIMIT) {
        liveSourceIds_[static_cast<size_t>(id) / 64] &= ~(uint64_t{1} << (static_cast<size_t>(id) % 64));
    }
}

void TavonumaEngineImpl::forgetInputFrames(int id) { inputFramePools_.erase(id); }

void TavonumaEngineImpl::destroySource(int id) {
    freeSettledSources();
    // A destroyed source still on its way out is no longer the host's: its id is not touched again until it is
    // free, so that a later source given the same id can never lose its state to a late call.
    if (id < 0 || retired(id)) return;
    if (sourcesStatus_.find(id) != sourcesStatus_.end()) {
        // Whatever may fail for want of memory is done before anything changes: a destroy either completes or
        // leaves the source as it was. What the source gives back is made ready for reuse here, not in a block.
        for (const auto& stage : rendererList_) stage.renderer->restock(id);
        reserveRetirement();
        sourceMetaPool_->reserve(sourceMetaPool_->getMetaNum());
    }
    // Derived ids are removed with their source, but never one that could be an ordinary id: the arithmetic
    // wraps, so a large id can derive small ones.
    const auto issued = static_cast<uint32_t>(sourceCounter_.load());
    for (int k = 0; k <= 5; ++k) {
        const uint32_t derived = util::genVirtualId(id, k);
        if (derived < 65536u || derived < issued || derived > static_cast<uint32_t>(INT32_MAX)) continue;
        removeSourceId(static_cast<int>(derived));
    }
    // Only a source whose frames the chain has rendered needs the retirement: the stages hold its samples and
    // frames. One that never reached the chain (made and filled while no block ran, say) goes at once, so a host
    // that goes on making and dropping sources while its audio device is stalled keeps a flat memory.
    const auto status = sourcesStatus_.find(id);
    const bool rendered = status != sourcesStatus_.end() && status->second.rendered;
    if (rendered && sourceBuffer_.find(id) != sourceBuffer_.end()) {
        retireSource(id);
    } else {
        removeSourceId(id);
        if (auto* occlusion = occProcessor()) occlusion->forgetSource(id);
    }
}

void TavonumaEngineImpl::retireSource(int id) {
    // A source destroyed while it sounds still has samples on their way in the chain (the alignment delay, filter
    // histories, its reverb send): dropping them would cut its sound mid-sample. It runs one more block on silence
    // under its last settings, its id still held; the host's handle is gone at once.
    sources_.erase(id);
    eraseStatus(id);
    sourcesStashed_.erase(id);
    sourceBufferStashed_.erase(id);
    filledSinceLastBlock_.erase(id);
    clearBuffer(id);
    retiring_.insert(id);
    // Its occlusion is settled: the processor only measures the host's sources.
    if (auto* occlusion = occProcessor()) occlusion->forgetSource(id);
}

bool TavonumaEngineImpl::retired(int id) const {
    return retiring_.count(id) != 0 || draining_.count(id) != 0 || settled_.count(id) != 0;
}

void TavonumaEngineImpl::reserveRetirement() {
    // A retired source moves through the three sets in turn: each must hold every source on its way out.
    const size_t onTheirWay = retiring_.size() + draining_.size() + settled_.size() + 1;
    retiring_.reserve(onTheirWay);
    draining_.reserve(onTheirWay);
    settled_.reserve(onTheirWay);
}

void TavonumaEngineImpl::advanceRetiredSources() {
    // Nothing here frees: ids move between sets whose room was made by the destroy call, and a retired source's
    // input frame is the shared silent one.
    for (int id : draining_) settled_.insert(id);
    draining_.clear();
    for (int id : retiring_) {
        sourceBuffer_.erase(id);
        draining_.insert(id);
    }
    retiring_.clear();
}

void TavonumaEngineImpl::freeSettledSources() {
    for (int id : settled_) removeSourceId(id);
    settled_.clear();
}

TavonumaProperty* TavonumaEngineImpl::getSource(int id) {
    if (auto it = sources_.find(id); it != sources_.end()) return it->second.get();
    // A source set aside is still the host's: its handle stays valid and settable until it is destroyed, and what
    // is set on it reaches the audio side when it sounds again.
    auto it = sourcesStashed_.find(id);
    return it == sourcesStashed_.end() ? nullptr : it->second.get();
}

int TavonumaEngineImpl::createRoom() {
    freeSettledSources();
    return addObject<RoomProperty>(roomCounter_, rooms_, *roomMetaPool_);
}

void TavonumaEngineImpl::destroyRoom(int id) {
    freeSettledSources();
    removeObject(id, rooms_, *roomMetaPool_);
}

TavonumaProperty* TavonumaEngineImpl::getRoom(int id) {
    auto it = rooms_.find(id);
    return it == rooms_.end() ? nullptr : it->second.get();
}

int TavonumaEngineImpl::createOccluder() {
    freeSettledSources();
    // Every source's occlusion keeps a record per occluder: room for it now, not in the block (more room than
    // used, should the occluder fail to come, changes nothing).
    if (auto* occlusion = occProcessor()) occlusion->prepareOccluders(occluders_.size() + 1);
    return addObject<OccluderProperty>(occluderCounter_, occluders_, *occMetaPool_);
}

void TavonumaEngineImpl::destroyOccluder(int id) {
    freeSettledSources();
    if (!removeObject(id, occluders_, *occMetaPool_)) return;
    // No ratio of a destroyed occluder outlives it.
    if (auto* occlusion = occProcessor()) occlusion->forgetOccluder(id);
}

TavonumaProperty* TavonumaEngineImpl::getOccluder(int id) {
    auto it = occluders_.find(id);
    return it == occluders_.end() ? nullptr : it->second.get();
}

int TavonumaEngineImpl::createListener() {
    freeSettledSources();
    if (!listeners_.empty()) return INVALID_ID;
    try {
        auto property = std::make_unique<ListenerProperty>(0);
        lisMetaPool_->reserve(1);
        property->toMeta(*lisMetaPool_->acquireMeta(0));
        listeners_.emplace(0, std::move(property));
    } catch (...) {
        lisMetaPool_->removeMeta(0);
        throw;
    }
    return 0;
}

void TavonumaEngineImpl::destroyListener(int) {
    freeSettledSources();
    if (listeners_.empty()) return;
    lisMetaPool_->reserve(lisMetaPool_->getMetaNum());
    listeners_.erase(0);
    lisMetaPool_->removeMeta(0);
}

TavonumaProperty* TavonumaEngineImpl::getListener(int) {
    auto it = listeners_.find(0);
    return it == listeners_.end() ? nullptr : it->second.get();
}

// ---- block input ---------------------------------------------------------------------------------------------

void TavonumaEngineImpl::fillInputData(int sourceId, const float* input, uint32_t len, uint32_t chNum) {
    if (input == nullptr) return;
    const auto status = sourcesStatus_.find(sourceId);
    if (status == sourcesStatus_.end()) return;
    // The next block drops the frame of a source that stays set aside: it must look at it.
    wake(status->second, sourceId);
    // Every input frame is one engine block long: a shorter block is padded with silence, a longer one cut. The
    // frame comes from the source's pool: one that nothing holds any more, so no published frame is rewritten.
    auto frame = inputFramePools_[sourceId].take(samplingRate_, frameLen_);
    float* out = frame->getRaw().data();
    const size_t n = std::min<size_t>(len, frameLen_);
    std::fill(out + n, out + frameLen_, 0.0f);
    if (chNum <= 1) {
        std::copy_n(input, n, out);
    } else if (chNum == 2) {
        tolv::basic::downmixStereoWithSimd(out, input, n);
    } else {
        const float scale = 1.0f / static_cast<float>(chNum);
        for (size_t i = 0; i < n; ++i) {
            float sum = 0.0f;
            for (size_t c = 0; c < chNum; ++c) sum += input[i * chNum + c];
            out[i] = scale * sum;
        }
    }
    sourceBuffer_[sourceId] = std::move(frame);
    filledSinceLastBlock_.insert(sourceId);
}

void TavonumaEngineImpl::updateSourceCount(int sourceId) {
    auto it = sourcesStatus_.find(sourceId);
    if (it == sourcesStatus_.end()) return;
    it->second.tick = !it->second.tick;
    wake(it->second, sourceId);
}

void TavonumaEngineImpl::wake(Status& status, int id) {
    if (status.awake) return;
    // Never past the room made: every source is listed at most once, and createSource made room for all.
    assert(awake_.size() < awake_.capacity());
    listAwake(status, id);
}

void TavonumaEngineImpl::listAwake(Status& status, int id) {
    status.awake = true;
    status.awakeAt = static_cast<uint32_t>(awake_.size());
    awake_.push_back(id);
}

void TavonumaEngineImpl::eraseStatus(int id) {
    const auto status = sourcesStatus_.find(id);
    if (status == sourcesStatus_.end()) return;
    if (status->second.awake) {
        const size_t at = status->second.awakeAt;
        assert(at < awake_.size() && awake_[at] == id);
        if (at < awake_.size() && awake_[at] == id) {
            const int last = awake_.back();
            awake_[at] = last;
            sourcesStatus_.find(last)->second.awakeAt = static_cast<uint32_t>(at);
            awake_.pop_back();
        }
    }
    sourcesStatus_.erase(status);
}

// ---- block cycle ---------------------------------------------------------------------------------------------

void TavonumaEngineImpl::clearBuffer(int id) {
    auto it = sourceBuffer_.find(id);
    if (it == sourceBuffer_.end()) return;
    // One silent frame serves every silenced source: it is never written, so sharing it is safe, and a source
    // that ticks without samples block after block costs no allocation.
    const size_t length = it->second ? it->second->getBufferLength() : frameLen_;
    if (!silence_ || silence_->getBufferLength() != length) silence_ = Frame::create(1, samplingRate_, length);
    it->second = silence_;
}

// A source set aside and back moves its registry entry whole (the node itself), so neither way allocates.
void TavonumaEngineImpl::stashSource(int id) {
    if (auto it = sources_.find(id); it != sources_.end()) sourcesStashed_.insert(sources_.extract(it));
    if (auto it = sourceBuffer_.find(id); it != sourceBuffer_.end()) {
        sourceBufferStashed_.emplace(id, std::move(it->second));
        sourceBuffer_.erase(it);
    }
}

void TavonumaEngineImpl::popSource(int id) {
    if (auto it = sourcesStashed_.find(id); it != sourcesStashed_.end()) sources_.insert(sourcesStashed_.extract(it));
    if (auto it = sourceBufferStashed_.find(id); it != sourceBufferStashed_.end()) {
        sourceBuffer_.emplace(id, std::move(it->second));
        sourceBufferStashed_.erase(it);
    }
}

void TavonumaEngineImpl::runPreprocessor() {
    updateSourceActivity(true);
    void* registries[4] = {&sources_, &rooms_, &occluders_, &listeners_};
    for (const auto& processor : processorList_) processor->process(registries);
}

void TavonumaEngineImpl::updateSourceActivity(bool chainRuns) {
    // Only the sources listed awake can change: a set-aside source neither ticked nor given samples stays as it is.
    // Those left set aside leave the list, in place.
    size_t kept = 0;
    for (const int id : awake_) {
        Status& status = sourcesStatus_.find(id)->second;
        const bool ticked = status.tick != status.lastTick;
        Activity& state = status.state;
        switch (state) {
            case Activity::Active:
                if (!ticked) {
                    clearBuffer(id);
                    state = Activity::Silenced;
                }
                break;
            case Activity::Silenced:
                // A source that ticks again after one missed block sounds at once: the missed block is all it
                // loses. Only a second block without a tick sets it aside.
                if (ticked) {
                    state = Activity::Active;
                } else {
                    stashSource(id);
                    state = Activity::SetAside;
                }
                break;
            case Activity::SetAside:
                if (ticked) {
                    popSource(id);
                    state = Activity::Active;
                }
                break;
            case Activity::New:
                // A new source without a tick (a pool made ahead) is set aside as one that stopped sounding: out
                // of the registry the blocks walk, so a pooled source costs every block the same whether it has
                // sounded or not. Its handle stays the host's (getSource finds it set aside).
                if (ticked) {
                    state = Activity::Active;
                } else {
                    stashSource(id);
                    state = Activity::SetAside;
                }
                break;
        }
        status.lastTick = status.tick;

        // A frame sounds in the block it was given for, never again: an active source that ticked without new
        // samples is silent, and a source that is not sounding keeps no frame to replay later.
        const bool fresh = filledSinceLastBlock_.count(id) != 0;
        if (state == Activity::Active && !fresh) clearBuffer(id);
        if (state == Activity::SetAside) {
            sourceBuffer_.erase(id);
            sourceBufferStashed_.erase(id);
            status.awake = false;
        } else {
            if (chainRuns && !status.rendered && sourceBuffer_.find(id) != sourceBuffer_.end())
                status.rendered = true;
            status.awakeAt = static_cast<uint32_t>(kept);
            awake_[kept++] = id;
        }
    }
    awake_.resize(kept);
    filledSinceLastBlock_.clear();
}

void TavonumaEngineImpl::translateProperties() {
    // The pools keep their metas for the whole call: each is written through a plain pointer, without a counted
    // reference per object per block.
    for (const auto& [id, property] : sources_) {
        if (auto* meta = sourceMetaPool_->find(id)) property->toMeta(*meta);
    }
    for (const auto& [id, property] : rooms_) {
        if (auto* meta = roomMetaPool_->find(id)) property->toMeta(*meta);
    }
    for (const auto& [id, property] : occluders_) {
        if (auto* meta = occMetaPool_->find(id)) property->toMeta(*meta);
    }
    for (const auto& [id, property] : listeners_) {
        if (auto* meta = lisMetaPool_->find(id)) property->toMeta(*meta);
    }
}

void TavonumaEngineImpl::process() {
    const size_t count = rendererList_.size();
    for (size_t i = 0; i < count; ++i) {
        const size_t input = rendererList_[i].inputFromRenderer;
        if (input >= count) continue;
        rendererList_[i].renderer->process(rendererList_[input].renderer->getOutput(), poolArr_.data());
    }
}

void TavonumaEngineImpl::writeSilence(float* output, size_t floats) const { std::fill_n(output, floats, 0.0f); }

bool TavonumaEngineImpl::resting() const { return quietMix_.lastedASecond(samplingRate_); }

void TavonumaEngineImpl::noteChainLevel() {
    // The mix ahead of the listener's gain: a master gain turned far down must not let the engine rest with a tail
    // inside that would sound once the gain is up again. What follows the mix (gain, limiter, watermark) holds no
    // sound for anywhere near a second.
    const size_t at =
        rendererList_.size() == EFFECT_NUM ? static_cast<size_t>(FINAL_MIXER) : rendererList_.size() - 1;
    float peak = 0.0f;
    for (const auto& [key, frame] : rendererList_[at].renderer->getOutput()) {
        if (frame) peak = std::max(peak, QuietSpan::peakOf(frame->getRaw().data(), frame->getRaw().size()));
    }
    quietMix_.note(peak, frameLen_, samplingRate_);
}

void TavonumaEngineImpl::renderBlock(float* output, size_t floats) {
    // Without a source frame the chain still runs on silence while anything in it rings (reverb tails, delay
    // lines, filter and overlap histories), so that tails end as they would with the sources playing silence and
    // nothing frozen mid-ring comes out when a source sounds again. Once its mix has stayed below -120 dBFS for a
    // second, all of it has died away: the engine rests and costs nothing until a frame arrives.
    // A destroyed source on its way out keeps the chain running for its last block out of it, so that the stages
    // let go of its frames before its memory goes back to the host's thread.
    if (sourceBuffer_.empty() && retiring_.size() + draining_.size() == 0 && resting()) {
        // The ticks still count: a host that ticks a source once before its samples arrive (a stream with nothing
        // yet) must find that tick counted in the next block, or the tick that comes with the samples would read
        // as none and their block would be lost. Without a frame nothing else changes, so the engine rests on.
        updateSourceActivity(false);
        assert(sourceBuffer_.empty());
        writeSilence(output, floats);
        return;
    }
    runPreprocessor();
    translateProperties();
    process();
    runPostProcessing();
    advanceRetiredSources();

    if (rendererList_.empty()) {
        writeSilence(output, floats);
        return;
    }
    noteChainLevel();
    const FrameMap& published = rendererList_.back().renderer->getOutput();
    const auto it = published.find(0);
    const size_t expected = 2 * static_cast<size_t>(frameLen_);
    if (it == published.end() || !it->second || it->second->getChannelCount() != 2 ||
        it->second->getRaw().size() != expected) {
        writeSilence(output, floats);
        return;
    }
    const auto& samples = it->second->getRaw();
    // A non-finite sample never reaches the host. Nor does one past full scale: the watermark is written after the
    // limiter and can lift a peak a little beyond it; only such samples are touched.
    for (size_t i = 0; i < floats; ++i) {
        const float x = samples[i];
        if (!std::isfinite(x)) {
            output[i] = 0.0f;
            ++scrubbedSamples_;
        } else if (x > 1.0f || x < -1.0f) {
            output[i] = x > 0.0f ? 1.0f : -1.0f;
            ++clampedSamples_;
        } else {
            output[i] = x;
        }
    }
}

void TavonumaEngineImpl::getEngineOut(float* output, int len) {
    // The host's buffer holds `len` stereo frames: nothing is written past them, and a call without room for one
    // runs no block.
    if (output == nullptr || len <= 0) return;
    const size_t floats = 2 * std::min<size_t>(static_cast<size_t>(len), frameLen_);
    // The block runs with subnormals flushed, so no decaying tail can stall the host's audio callback; the host's
    // own mode is back when the call returns, whichever way it returns.
    const tolv::simd::ScopedFlushDenormals flushDenormals;
    // The host's audio callback must never see an exception: a failed block is silent, the next one runs anew.
    try {
        lastBlockFailure_.clear();
        renderBlock(output, floats);
    } catch (const std::exception& e) {
        writeSilence(output, floats);
        noteFailure(e.what());
    } catch (...) {
        writeSilence(output, floats);
        noteFailure("unknown error");
    }
}

void TavonumaEngineImpl::noteFailure(const char* what) noexcept {
    try {
        lastBlockFailure_ = what;
    } catch (...) {
        lastBlockFailure_.clear();  // no memory for the text: the failure is still silent, only unnamed
    }
}

}  // namespace tavonuma
