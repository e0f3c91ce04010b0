// Sources walking in and out of an occluder's shadow: the block in which a source's occlusion first lets go of it,
// the one in which it first takes hold of a source it had let pass, and every later switch either way allocate
// nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "Engine/tavonuma_engine_impl.h"
#include "allocation_counter.h"
#include "output_watch.h"

namespace tavonuma {
namespace {

constexpr int kSources = 64;
constexpr double kPi = 3.141592653589793;

// The product's engine and chain; the test reads what the hand-over gave each source's occlusion.
class OcclusionEngine : public TavonumaEngineImpl {
public:
    explicit OcclusionEngine(uint32_t frameLen) : TavonumaEngineImpl(48000, frameLen) { buildPath(); }
    bool occluded(int id) const {
        const SourceMeta* meta = sourceMetaPool_->find(id);
        return meta != nullptr && meta->getAllOccEnable() == 1;
    }
};

// A concrete wall 2 m ahead of the listener, 3 m wide: a source 4 m ahead is behind it while |x| < 3 m. Each
// source swings sideways from x = 0 to x = 8 m and back over `period` blocks, each from its own phase, so the
// sources leave and enter the wall's shadow in different blocks all through the run. The swing starts after the
// first `still` blocks: until then nobody crosses the wall's edge, so that every source's first switch comes later.
class SwingingSources {
public:
    SwingingSources(uint32_t frameLen, size_t period, size_t still)
        : engine_(frameLen),
          frameLen_(frameLen),
          period_(period),
          still_(still),
          in_(frameLen),
          out_(2 * size_t{frameLen}) {
        engine_.createListener();
        TavonumaProperty& wall = *engine_.getOccluder(engine_.createOccluder());
        wall.setPosition(0.0f, 0.0f, 2.0f);
        wall.setSize(3.0f, 3.0f, 0.2f);
        wall.setParam(8, 1.0f);                          // a box
        wall.setParam(6, 0.0f);                          // measured by one ray
        wall.setParam(0, static_cast<float>(CONCRETE));  // material
        for (int i = 0; i < kSources; ++i) {
            const int id = engine_.createSource(1);
            ids_.push_back(id);
            TavonumaProperty& s = *engine_.getSource(id);
            s.setParam(3, -12.0f);  // gain, dB
            s.enableFeature(2);     // occlusion, frequency-dependent kind
        }
        was_.assign(kSources, false);
    }

    // The host's side of block k: every source moves and gets a frame of a 100 Hz tone. Also counts the sources
    // whose occlusion switched on or off in the block before.
    void prepare(size_t k) {
        for (int i = 0; i < kSources; ++i) {
            const bool now = engine_.occluded(ids_[static_cast<size_t>(i)]);
            if (k > 0 && now != was_[static_cast<size_t>(i)]) ++(now ? switchedOn : switchedOff);
            was_[static_cast<size_t>(i)] = now;
        }
        for (uint32_t n = 0; n < frameLen_; ++n) {
            const double t = static_cast<double>(k * frameLen_ + n) / 48000.0;
            in_[n] = static_cast<float>(0.5 * std::sin(2.0 * kPi * 100.0 * t));
        }
        for (int i = 0; i < kSources; ++i) {
            const int id = ids_[static_cast<size_t>(i)];
            const double swing = static_cast<double>(k > still_ ? k - still_ : 0) / static_cast<double>(period_);
            const double phase = 2.0 * kPi * (swing + i / 64.0);
            engine_.getSource(id)->setPosition(static_cast<float>(4.0 - 4.0 * std::cos(phase)), 0.0f, 4.0f);
            engine_.fillInputData(id, in_.data(), frameLen_, 1);
            engine_.updateSourceCount(id);
        }
    }
    void render() { engine_.getEngineOut(out_.data(), static_cast<int>(frameLen_)); }
    const std::vector<float>& output() const { return out_; }
    const OcclusionEngine& engine() const { return engine_; }

    int switchedOn = 0;
    int switchedOff = 0;

private:
    OcclusionEngine engine_;
    uint32_t frameLen_;
    size_t period_;
    size_t still_;
    std::vector<int> ids_;
    std::vector<bool> was_;
    std::vector<float> in_, out_;
};

TEST(OcclusionSwitchAllocation, SourcesLeavingAndEnteringAnOccludersShadowAllocateNothingFromTheFirstBlockOn) {
    constexpr size_t kBlocks = 1000;
    // The sources stand still for their first two blocks, then swing.
    constexpr size_t kStill = 2;
    for (uint32_t frameLen : {256u, 1024u}) {
        SwingingSources scene(frameLen, 200, kStill);
        tolv::testing::OutputWatch heard;
        const auto made = tolv::testing::heapCallsAfterWarmUp(
            0, kBlocks, [&](size_t k) { scene.prepare(k); },
            [&] {
                scene.render();
                heard.add(scene.output());
            });
        EXPECT_EQ(made, tolv::testing::kNoHeapCalls) << "frame length " << frameLen;
        // The run did what it is for: every source's occlusion let go of it and took it again, several times.
        EXPECT_GE(scene.switchedOff, 4 * kSources) << frameLen;
        EXPECT_GE(scene.switchedOn, 4 * kSources) << frameLen;
        EXPECT_EQ(scene.engine().scrubbedSampleCount(), 0u) << frameLen;
        EXPECT_GT(heard.energy, 0.0) << frameLen;
    }
}

}  // namespace
}  // namespace tavonuma
