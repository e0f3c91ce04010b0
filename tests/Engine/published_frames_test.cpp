// No frame is modified once it is handed on: a consumer that keeps a frame any stage of the engine's chain (or a
// filter inside a source's path) published in one block finds the very same samples in it blocks later, while the
// engine goes on rendering a busy, moving scene.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Engine/busy_scene.h"
#include "Engine/renderer/mono_occlusion_effect.h"
#include "Engine/tavonuma_engine_impl.h"

namespace tavonuma {
namespace {

using tolv::basic::Frame;

// The product's occlusion stage, with its paths within reach: the filters inside a path publish frames too.
class OpenOcclusion : public MonoOcclusionEffect {
public:
    // The occlusion element of source `id`, or null when the source has no path here.
    std::shared_ptr<tolv::effects::Occlusion> element(int id) {
        return hasPath(id) ? getPath(id).getElement() : nullptr;
    }
};

// The product's chain, with the occlusion stage opened.
class OpenEngine : public TavonumaEngineImpl {
public:
    OpenEngine(uint32_t rate, uint32_t frameLen) : TavonumaEngineImpl(rate, frameLen) {}

    std::shared_ptr<OpenOcclusion> occlusion = std::make_shared<OpenOcclusion>();
    const tolv::proc::AudioRenderer& stage(RendererList at) const { return *rendererList_[at].renderer; }

protected:
    std::vector<RendererInfo> createRendererList() override {
        auto list = TavonumaEngineImpl::createRendererList();
        list[MONO_OCCLUSION].renderer = occlusion;
        return list;
    }
};

// A frame a consumer kept, and what it held when it was kept.
struct Kept {
    std::string what;
    std::shared_ptr<const Frame> frame;
    std::vector<float> samples;
};

TEST(PublishedFrames, AFrameKeptByAConsumerIsNeverWrittenAgainByAnyStageOrFilter) {
    using E = TavonumaEngineImpl;
    const struct {
        const char* name;
        E::RendererList stage;
    } stages[] = {
        {"source input", E::SOURCE_BUFFER},
        {"occlusion", E::MONO_OCCLUSION},
        {"distance decay", E::SOUND_DECAY},
        {"source gain", E::SOURCE_GAIN},
        {"directivity", E::SOURCE_DIRECTIVITY},
        {"alignment delay", E::SOURCE_DRC_DELAY},
        {"near field", E::NEARFIELD},
        {"reverb sends", E::REVERB_ON},
        {"send mixer", E::REVERB_ON_MIXER},
        {"late reverb", E::LATE_REVERB},
        {"spatializer-off mix", E::SPATIALIZER_OFF_REVERB_OFF},
        {"ambisonic encoder", E::AMBISONIC_ENCODER_REVERB_OFF},
        {"ambisonic mixer", E::AMBISONIC_MIXER_REVERB_OFF},
        {"binaural decoder", E::AMBISONIC_DECODER_REVERB_OFF},
        {"final mixer", E::FINAL_MIXER},
        {"listener gain", E::LISTENER_GAIN},
        {"limiter", E::LISTENER_DRC},
        {"watermark", E::WATERMARK},
    };
    // How long a consumer holds on: the next block only, or several blocks.
    for (size_t holdBlocks : {1u, 3u}) {
        auto* engine = new OpenEngine(48000, 256);
        engine->buildPath();
        testing::BusyScene scene(engine);
        ASSERT_TRUE(scene.ok());
        for (size_t k = 0; k < 40; ++k) {
            scene.prepare(k);
            scene.render();
        }

        std::vector<Kept> kept;
        size_t filterFrames = 0;
        for (size_t k = 40; k < 60; ++k) {
            scene.prepare(k);
            scene.render();
            // What a consumer takes from this block, to hold through the next `holdBlocks` blocks.
            if ((k - 40) % (holdBlocks + 1) == 0) {
                kept.clear();
                for (const auto& s : stages) {
                    for (const auto& [id, frame] : engine->stage(s.stage).getOutput()) {
                        if (frame) kept.push_back({s.name + (" id " + std::to_string(id)), frame, frame->getRaw()});
                    }
                }
                // The occluded source's shelf and low pass inside its occlusion path.
                if (auto occlusion = engine->occlusion->element(0)) {
                    for (auto* filter : {&occlusion->highShelf(), &occlusion->lowPass()}) {
                        if (auto frame = filter->outputBuffer()) {
                            kept.push_back({"occlusion filter " + filter->name(), frame, frame->getRaw()});
                            ++filterFrames;
                        }
                    }
                }
                continue;
            }
            for (const auto& f : kept) {
                ASSERT_EQ(f.frame->getRaw(), f.samples)
                    << f.what << ", kept in an earlier block, changed in block " << k << " (held " << holdBlocks << ")";
            }
        }
        // Every stage published something to keep, and so did the filters inside the occluded source's path.
        for (const auto& s : stages) {
            EXPECT_FALSE(engine->stage(s.stage).getOutput().empty()) << s.name;
        }
        EXPECT_GT(filterFrames, 0u);
        // The watermark is being written: its stage publishes frames of its own, not the limiter's.
        EXPECT_NE(engine->stage(E::WATERMARK).getOutput().at(0), engine->stage(E::LISTENER_DRC).getOutput().at(0));
    }
}

}  // namespace
}  // namespace tavonuma
