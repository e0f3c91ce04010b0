#pragma once
// Encodes each source's mono frame into a third-order ambisonic frame (16 channel blocks) from the source's
// direction as the listener sees it. A source whose spatializer is off runs its encoder bypassed (its mono signal
// in every channel block, which the ambisonic mixer then leaves out); in the block in which the spatializer is
// switched the source is still encoded, so that the mixer can fade it.
#include <memory>
#include <vector>

#include "Engine/engine_util.h"
#include "Engine/renderer/block_ramp.h"
#include "Engine/renderer/encoded_sum.h"
#include "basic/id_map.h"
#include "codec/ambisonic_encoder.h"
#include "proc/audio_effect.h"

namespace tavonuma {

class AmbiEncoderEffectRvbOff : public tolv::proc::AudioEffect<tolv::codec::AmbisonicEncoder, 10> {
public:
    using Base = tolv::proc::AudioEffect<tolv::codec::AmbisonicEncoder, 10>;

    // The fades' weights are made for blocks of `frameLen` samples here, so that no block sizes them.
    explicit AmbiEncoderEffectRvbOff(size_t frameLen = 0)
        : rampScratch_(std::make_unique<tolv::codec::wide::RampScratch>()) {
        blockRamp(true, frameLen, fadeIn_);
        blockRamp(false, frameLen, fadeOut_);
    }

    void process(const tolv::proc::FrameMap& frames, const void* pools) override;
    // Forgets the source's remembered spatializer switch along with its path.
    void release(int id) override;
    // Takes the source's path and makes room for it in what the stage keeps per source.
    void reserve(int id) override;

    // Azimuth and elevation in degrees of the source as the listener sees it; -1 and -1 for a source without a
    // position.
    static void getAngleData(const SourceMeta& source, const ListenerMeta& listener, float& theta, float& phi);

    // The encoded frames are also summed into `sum` as the ambisonic mixer would sum them, each frame while the
    // encoder has just written it.
    void handSumsTo(std::shared_ptr<EncodedSum> sum) { sum_ = std::move(sum); }
    // The encoded frames of a block that together stay below this many bytes remain in the core's own cache
    // until the mixer reads them back, four frames to a pass over its sum, which then costs less than updating
    // the sum frame by frame: below it the mixer makes the sum itself.
    static constexpr size_t kSumWhileEncodingBytes = tolv::codec::AmbisonicEncoder::kBeyondCoreCacheBytes;
    // Sums while encoding from `bytes` of frames per block on (0: always).
    void sumFrom(size_t bytes) { sumFromBytes_ = bytes; }

private:
    // A source's encoder this block and how its frame goes into the sum (if at all).
    struct Planned {
        tolv::codec::AmbisonicEncoder* encoder;
        bool added;
        SumKind kind;
    };
    // Whether this block's frames together reach sumFromBytes_.
    bool worthSumming() const;
    // Runs the paths of inputMap_, adding the frames into sum_ as planned.
    void encodeAndSum(const void* pools);

    std::shared_ptr<EncodedSum> sum_;
    size_t sumFromBytes_ = kSumWhileEncodingBytes;
    std::vector<Planned> plan_;
    std::vector<float> fadeIn_;
    std::vector<float> fadeOut_;
    // What the stage keeps of a source from block to block: its spatializer switch as it was, and its path's
    // encoder, found once (a path stays with its id until the id is released) and given the stage's scratch.
    struct Remembered {
        bool spatializerEnable = false;
        tolv::codec::AmbisonicEncoder* encoder = nullptr;
    };
    tolv::basic::IdMap<Remembered> remembered_;
    // The encoder of `kept`, found in `path`.
    tolv::codec::AmbisonicEncoder* encoderOf(Remembered& kept, Path& path);
    // Where the encoders' ramps written past the caches work out their gains, one after the other: made and written
    // with the stage, so that no block touches it for the first time (nor 16 KiB of the audio thread's stack).
    std::unique_ptr<tolv::codec::wide::RampScratch> rampScratch_;
    tolv::proc::FrameMap inputMap_;
};

}  // namespace tavonuma
