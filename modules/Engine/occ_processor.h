#pragma once
// The occlusion processor: once per block, before the hand-over, it measures for every source with occlusion on how
// much of the line of sight to the listener each occluder covers, turns the occluders' materials into either a
// pair of occlusion filters (frequency-dependent kind) or one broadband gain (frequency-free kind), and writes the
// result into the engine-owned fields of the source (its audio side's copy), which the hand-over then copies into the
// meta.
//
// A pair's coverage is measured again only when the source's position, the listener's position or the occluder's
// record changed since the pair's last measurement (compared bit for bit): the calculators are pure functions of
// these, so the stored ratio is exactly what measuring again would give, and a scene that stands still costs no
// geometry after its first block.
//
// Each object's record is the one its setters published last (the audio side's copy: taken without waiting for a
// setter, so a write that returned before the block began is measured in it), and a source's results go to its
// audio side's own copy, which the hand-over copies into the meta in the same block and which reaches the host's
// record too. The host's cover-ratio tables are read as they stand, for the occluders that use them only. Nothing
// here throws or waits; steady blocks allocate nothing (new (source, occluder) pairs and larger cover-ratio tables
// do).
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Engine/engine_processor.h"
#include "basic/flat_map.h"
#include "engine_api/general/tavonuma_props.h"
#include "utility/geo/box_shape.h"
#include "utility/geo/geo_util.h"

namespace tavonuma {

class OccProcessor : public EngineProcessor {
public:
    static constexpr uint32_t NONE_MATERIAL = 0;
    static constexpr uint32_t USER_DEFINE = 52;
    // Range of the density's broadband level change in the frequency-free kind: +6 dB at density 1, -6 dB at 2.
    static constexpr float FREQ_FREE_DB_RANGE = 6.0f;

    // Filter settings of one occluder, and of their combination.
    struct OccParam {
        float coverRatio_ = 0.0f;
        float hsf_[3] = {0.0f, 1000.0f, 0.7f};  // high shelf {gain dB, corner Hz, Q}
        float lpf_[3] = {15000.0f, 0.7f, 1.0f};  // low-pass branch {corner Hz, Q, gain (linear)}
        uint32_t occEnable_ = 0;
    };

    OccProcessor() = default;
    ~OccProcessor() override = default;

    void setSampleRate(uint32_t rate) { sampleRate_ = rate; }
    uint32_t getSampleRate() const { return sampleRate_; }

    // One block over the registries array (sources, rooms, occluders, listener). Without a listener it does
    // nothing, so every source keeps its last results.
    void process(void* data) override;

    // Forget every stored ratio of a destroyed source or occluder, so that a later object under the same id
    // starts clean and the table stays as large as the live pairs.
    void forgetSource(int srcId);
    void forgetOccluder(int occId);

    // The ratio stored for a (source, occluder) pair by the last block that measured it, or a negative value
    // when the pair has none.
    float storedRatio(int srcId, int occId) const;
    // Makes the records of source `srcId` ready for `occluders` occluders, so that its first blocks allocate
    // nothing; called when the source is created.
    void prepareSource(int srcId, size_t occluders);
    // Makes every source's records, and the per-block scratch, ready for `occluders` occluders; called when an
    // occluder is created.
    void prepareOccluders(size_t occluders);

    // Filter settings of one occluder from its material and density.
    OccParam updateOccParam(const OccluderProp& occ) const;
    // The combination of the entries of occParams_.
    OccParam updateOccEfficientParams() const;
    // Broadband gain of one occluder: ratio is its density (1..2), drywet its cover ratio.
    static float updateOccFreeGain(float ratio, float drywet, float freqFreeGain);

protected:
    // The raw result of the shape's coverage calculator for one occluder of type 0 (sphere), 1 (box) or 2
    // (cylinder): a share of 0..1, or a negative value when the calculator cannot decide. A box strategy without
    // a calculator gives 0. `box` is the occluder's box prepared once for the block (given for the ray strategies
    // of a box): the result is the same with it as without, it only spares repeating what depends on the box.
    virtual float measureCoverage(const tolv::util::geo::Vector3& srcPos, const tolv::util::geo::Vector3& lisPos,
                                  const OccluderProp& occ, const tolv::util::geo::BoxShape* box) const;

private:
    // An occluder that takes part this block: its registry id and a copy of its record.
    using CountedOccluder = std::pair<int, OccluderProp>;
    // Copies the occluders that take part (enable exactly 1, a material from 1 to USER_DEFINE, a finite pose).
    void collectOccluders(const Properties& occluders);
    // The cover ratio of one (source, occluder) pair for this block, always within 0..1: a non-finite result
    // counts as 0, an undecided (negative) one keeps the pair's stored ratio (0 when there is none).
    struct SourcePairs;
    // `pairs` is the source's table, `k` the occluder's place in counted_.
    float getCR(const SourceProp& src, const tolv::util::geo::Vector3& lisPos, size_t k, SourcePairs& pairs);
    // The two per-source paths; `src` is the copy whose engine-owned fields receive the results. Without a
    // usable position of the source or the listener no occluder is measured.
    void frDependentEfficientProcess(SourceProp& src, const tolv::util::geo::Vector3& lisPos, bool poseUsable,
                                     int srcId);
    void frFreeEfficientProcess(SourceProp& src, const tolv::util::geo::Vector3& lisPos, bool poseUsable,
                                int srcId);
    static float finishRatio(float raw, float previous);

    // What a shape calculator's result depends on: the two positions and the occluder's whole record.
    struct CoverageInput {
        float srcPos[3];
        float lisPos[3];
        OccluderProp occ;
        bool operator==(const CoverageInput& other) const;
    };
    // The stored ratio of one pair, and the input of the measurement it came from when it came from one.
    struct PairRecord {
        float ratio = 0.0f;
        bool measured = false;
        CoverageInput input{};
    };
    // One source's pairs by occluder id, and for each place in counted_ where that occluder's pair was found last
    // time: the occluders come in the same order block after block, so a lookup is one comparison.
    struct SourcePairs {
        tolv::basic::FlatMap<int, PairRecord> records;
        std::vector<uint32_t> slots;
    };
    PairRecord& pairRecord(SourcePairs& pairs, size_t k, int occId);

    // Last cover ratio stored for each (source, occluder) pair.
    std::unordered_map<int, SourcePairs> srcOccRatio_;
    // The occluders covering the source being processed (frequency-dependent kind).
    std::vector<OccParam> occParams_;
    uint32_t sampleRate_ = 48000;

    // The box of the occluder at the same place in counted_, prepared on its first measurement in the block, for
    // the ray strategies.
    const tolv::util::geo::BoxShape* preparedBox(size_t k);

    // Per-block scratch, kept for its capacity.
    std::vector<CountedOccluder> counted_;
    std::vector<tolv::util::geo::BoxShape> boxes_;
    std::vector<uint8_t> boxReady_;
    // The ids of this block's occluders whose coverage comes from the sources' own tables, and for the source
    // being processed the ratio its tables give each of them.
    std::vector<int32_t> tableOccluders_;
    std::vector<float> tableRatios_;
};

}  // namespace tavonuma
