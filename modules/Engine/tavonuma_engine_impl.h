#pragma once
// The engine: object registries and ids, the per-block cycle (input, source activity, hand-over of the API-side
// parameters to the audio side, the stage chain, the output copy).
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Engine/engine_processor.h"
#include "Engine/engine_util.h"
#include "Engine/id_set.h"
#include "Engine/input_frame_pool.h"
#include "Engine/occ_processor.h"
#include "Engine/quiet_span.h"
#include "Engine/source_buffer_renderer.h"
#include "engine_api/general/tavonuma_props.h"
#include "engine_api/tavo_numa_engine.h"

namespace tavonuma {

class TavonumaEngineImpl : public TavonumaEngine {
public:
    struct RendererInfo {
        std::shared_ptr<tolv::proc::AudioRenderer> renderer;
        size_t inputFromRenderer = 0;
    };

    enum RendererList : size_t {
        SOURCE_BUFFER = 0,
        MONO_OCCLUSION,
        SOUND_DECAY,
        SOURCE_GAIN,
        SOURCE_DIRECTIVITY,
        SOURCE_DRC_DELAY,
        NEARFIELD,
        REVERB_ON,
        REVERB_ON_MIXER,
        LATE_REVERB,
        SPATIALIZER_OFF_REVERB_OFF,
        AMBISONIC_ENCODER_REVERB_OFF,
        AMBISONIC_MIXER_REVERB_OFF,
        AMBISONIC_DECODER_REVERB_OFF,
        FINAL_MIXER,
        LISTENER_GAIN,
        LISTENER_DRC,
        WATERMARK,
        EFFECT_NUM,
    };

    enum ProcessorList : size_t { MONO_OCC = 0, PROCESSOR_NUM };

    // Ordinary source ids stay below this bound: ids from it on are derived ids. Once the counter reaches it,
    // the ids of destroyed sources are handed out again, the lowest first.
    static constexpr int SOURCE_ID_LIMIT = 1 << VIRTUAL_REVERB_ID_SHIFT;

    // Where a source stands in the blocks: new (no block has seen it yet), active, silenced for this block (an
    // active source's first block without a tick), or set aside (out of the chain until it ticks again: after a
    // second block without a tick, or a new source's first one).
    enum class Activity : uint8_t { New, Active, Silenced, SetAside };
    // Activity status of a source.
    struct Status {
        bool tick = false;      // the tick the host toggles (updateSourceCount)
        bool lastTick = false;  // the tick seen at the previous block: the source ticked when the two differ
        Activity state = Activity::New;
        bool rendered = false;  // the chain has rendered a frame of it: only then do the stages hold anything of it
        bool awake = true;      // listed in awake_
        uint32_t awakeAt = 0;   // its place in awake_, while awake
    };

    TavonumaEngineImpl(uint32_t samplingRate, uint32_t frameLen);
    ~TavonumaEngineImpl() override;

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
    void runPreprocessor() override;
    void process() override;
    void runPostProcessing() override {}

    // The registries, read by the logging engine.
    const Properties& sources() const { return sources_; }
    const Properties& rooms() const { return rooms_; }
    const Properties& occluders() const { return occluders_; }
    const Properties& listeners() const { return listeners_; }
    // Why the last block was replaced by silence, or empty when it rendered.
    const std::string& lastBlockFailure() const { return lastBlockFailure_; }
    // Output samples held to full scale since the engine was made.
    uint64_t clampedSampleCount() const { return clampedSamples_; }
    // Output samples written as 0 since the engine was made because the chain gave no finite value for them.
    uint64_t scrubbedSampleCount() const { return scrubbedSamples_; }
    // When the last block refused the listener's watermark text as longer than a recording at the engine's rate
    // can confirm: the text's length and that longest length; {0, 0} otherwise.
    std::pair<size_t, size_t> refusedWatermarkText() const;

protected:
    // The stage list that buildPath installs, built once; element 0 must be the source buffer stage (srcBuffer_,
    // made before this is called). An engine made for a test installs its own list here instead of the product's.
    virtual std::vector<RendererInfo> createRendererList();

    // Runs one block and copies the first `floats` samples of the last stage's stereo frame into `output`; may
    // throw from a stage.
    void renderBlock(float* output, size_t floats);
    void writeSilence(float* output, size_t floats) const;
    // Whether the chain has died away: its mix stayed below -120 dBFS for a second of blocks (or no block has run
    // since the engine was made).
    bool resting() const;
    // Counts the block's mix (the final mixer's output; the last stage's in a chain without one) towards the quiet
    // second, or restarts the count when it sounds.
    void noteChainLevel();
    // The occlusion processor of the processor list, or null before buildPath.
    OccProcessor* occProcessor() const;

    Properties sources_;
    Properties rooms_;
    Properties occluders_;
    Properties listeners_;
    std::vector<std::shared_ptr<tolv::proc::IMetaProcessor>> processorList_;
    std::vector<RendererInfo> rendererList_;
    std::shared_ptr<SourceBufferRenderer> srcBuffer_;
    FrameMap sourceBuffer_;
    std::unordered_map<int, Status> sourcesStatus_;
    Properties sourcesStashed_;
    FrameMap sourceBufferStashed_;
    std::atomic<int> sourceCounter_{0};
    std::atomic<int> roomCounter_{0};
    std::atomic<int> occluderCounter_{0};
    std::shared_ptr<SourceMetaPool> sourceMetaPool_;
    std::shared_ptr<RoomMetaPool> roomMetaPool_;
    std::shared_ptr<OccluderMetaPool> occMetaPool_;
    std::shared_ptr<ListenerMetaPool> lisMetaPool_;
    std::array<const void*, 4> poolArr_{};

private:
    // The id for a new source, or INVALID_ID when every ordinary id is held by a live source.
    int takeSourceId();
    // Makes everything the new source `id` needs and registers it; may throw std::bad_alloc part of the way.
    void prepareSource(int id);
    void removeSourceId(int id);
    void noteFailure(const char* what) noexcept;
    // Advances every source's activity by the ticks of the block (silenced, set aside, taken back) and drops the
    // frames that must not sound; the first step of every block, resting or not. `chainRuns`: the chain renders
    // this block, so every source left with a frame is marked rendered.
    void updateSourceActivity(bool chainRuns);
    void clearBuffer(int id);
    void stashSource(int id);
    void popSource(int id);
    // Drops the input frames kept for a destroyed source.
    void forgetInputFrames(int id);
    // Takes a destroyed source that still sounds out of the host's reach and lets it run one block on silence.
    void retireSource(int id);
    // After each block: a retired source that ran its last block leaves the block's input; one block later no
    // stage holds its frames any more, and it waits for the host's thread (settled_).
    void advanceRetiredSources();
    // On the host's thread, from every create and destroy call: removes the settled sources for good, so that
    // their memory is freed there and never inside a block.
    void freeSettledSources();
    // Whether `id` is a destroyed source still on its way out (retiring, draining or settled).
    bool retired(int id) const;
    // Room in the retirement sets for one more source, made before anything changes.
    void reserveRetirement();

    // Sources that received a frame since the previous block: a frame is rendered in one block only.
    IdSet filledSinceLastBlock_;
    // The sources the next block's activity step looks at, in no order: every source that is not set aside, and a
    // set-aside one ticked or given samples since. A pool of sources set aside costs the blocks nothing, however
    // large; its room is made by createSource. Each listed source's Status knows its place, so that leaving the
    // list costs the same however long it is.
    std::vector<int> awake_;
    // Lists a set-aside source in awake_ for the next block.
    void wake(Status& status, int id);
    // Lists `id`, whose status is `status`, at the end of awake_.
    void listAwake(Status& status, int id);
    // Drops the activity status of `id` (a source removed or retired), and its place in awake_: the last listed
    // source takes that place.
    void eraseStatus(int id);
    // Destroyed sources running their last, silent block; then, for one block, out of the input while the stages
    // let go of their frames (draining_); then settled, waiting for the host's thread to free what they held.
    IdSet retiring_;
    IdSet draining_;
    IdSet settled_;
    // Per source, the input frames that fillInputData reuses once nothing holds them.
    std::unordered_map<int, InputFramePool> inputFramePools_;
    // One bit per ordinary source id, set while a source holds it.
    std::array<uint64_t, SOURCE_ID_LIMIT / 64> liveSourceIds_{};
    // The silent input frame of the sources that ticked without samples; never written.
    std::shared_ptr<const tolv::basic::Frame> silence_;
    std::string lastBlockFailure_;
    uint64_t clampedSamples_ = 0;
    uint64_t scrubbedSamples_ = 0;
    // How long the mix has stayed quiet; a new engine starts at rest.
    QuietSpan quietMix_;
};

}  // namespace tavonuma
