#include "Engine/renderer/ambi_encoder_effect_rvb_off.h"

#include "Engine/renderer/stage_util.h"
#include "basic/written_reserve.h"
#include "proc/frame_map_update.h"

namespace tavonuma {

void AmbiEncoderEffectRvbOff::getAngleData(const SourceMeta& source, const ListenerMeta& listener, float& theta,
                                           float& phi) {
    if (isPositionUnset(source)) {
        theta = -1.0f;
        phi = -1.0f;
        return;
    }
    tolv::util::geo::Vector3 local{};
    tolv::util::geo::Quaternion localRot{};
    tolv::util::geo::getLocalTransform(toVector(listener.getListenerPos()),
                                       toQuaternion(listener.getListenerRotation()), toVector(source.getSourcePos()),
                                       {0.0f, 0.0f, 0.0f, 0.0f}, &local, &localRot);
    float distance = 0.0f;
    tolv::util::geo::transCartesianToSpherical(local, &theta, &phi, &distance);
}

void AmbiEncoderEffectRvbOff::release(int id) {
    remembered_.erase(id);
    Base::release(id);
}

tolv::codec::AmbisonicEncoder* AmbiEncoderEffectRvbOff::encoderOf(Remembered& kept, Path& path) {
    if (kept.encoder == nullptr) {
        kept.encoder = path.getElement().get();
        kept.encoder->shareRampScratch(rampScratch_.get());
    }
    return kept.encoder;
}

void AmbiEncoderEffectRvbOff::reserve(int id) {
    Base::reserve(id);
    auto& kept = remembered_.try_emplace(id).first->second;
    if (hasPath(id)) encoderOf(kept, getPath(id));
    inputMap_.reserve(remembered_.size());
    tolv::basic::reserveWritten(plan_, remembered_.size());
    if (sum_) {
        sum_->reserve(remembered_.size());
        if (blockRate_ != 0 && blockLength_ != 0 && hasPath(id))
            sum_->prepare(getPath(id).getElement()->channelCount(), blockRate_, blockLength_);
    }
}

void AmbiEncoderEffectRvbOff::process(const tolv::proc::FrameMap& frames, const void* pools) {
    const auto listener = findListener(pools);
    const SourceMetaPool* sources = findSources(pools);
    if (sum_) sum_->drop();
    plan_.clear();
    if (!listener || sources == nullptr) {
        // Without a listener there is no direction: the paths run with the settings they have.
        inputMap_.clear();
        Base::process(frames, pools);
        return;
    }
    tolv::proc::FrameMapUpdate inputs(inputMap_);
    for (const auto& [id, frame] : frames) {
        const SourceMeta* source = sources->find(id);
        if (source == nullptr) continue;
        Remembered& kept = remembered_.try_emplace(id).first->second;
        const bool switched = followSpatializerSwitch(kept.spatializerEnable, *source);
        const bool spatialized = source->getCurrentState(SPATIALIZER_ENABLE);

        Path& path = getPath(id);
        tolv::codec::AmbisonicEncoder* encoder = encoderOf(kept, path);
        encoder->setSourcesInBlock(frames.size());
        float theta = 0.0f;
        float phi = 0.0f;
        getAngleData(*source, *listener, theta, phi);
        encoder->setDirection(theta, phi);

        if (switched || spatialized) {
            path.setBypassed(false);
        } else if (source->isStateChanged(SOURCE_ROOM_ENABLE)) {
            // Left out for this block. Its path lets go of the frame it ran on last: held there, one of the
            // frames that the stage before takes turns with would stay out of the turns.
            path.setInput(nullptr);
            continue;
        } else {
            path.setBypassed(true);
        }
        inputs.put(id, frame);
        // What the mixer adds: a spatialised source with a position whole, a switched one faded out or in.
        const bool added = switched || (spatialized && !isPositionUnset(*source));
        const SumKind kind = !switched ? SumKind::Whole : spatialized ? SumKind::FadeIn : SumKind::FadeOut;
        plan_.push_back({encoder, added, kind});
    }
    inputs.finish();
    if (sum_ && !isBypassed() && worthSumming()) {
        encodeAndSum(pools);
    } else {
        Base::process(inputMap_, pools);
    }
}

bool AmbiEncoderEffectRvbOff::worthSumming() const {
    if (inputMap_.empty() || !inputMap_.begin()->second) return false;
    const size_t frameBytes = plan_.front().encoder->channelCount() * inputMap_.begin()->second->getBufferLength() *
                              sizeof(float);
    return inputMap_.size() * frameBytes >= sumFromBytes_;
}

void AmbiEncoderEffectRvbOff::encodeAndSum(const void* pools) {
    // The sum takes the shape of the first frame the encoders will publish, which the mixer's own sum would take.
    const auto& first = *inputMap_.begin()->second;
    const size_t length = first.getBufferLength();
    auto& sum = sum_->start(plan_.front().encoder->channelCount(), first.getSamplingRate(), length);
    blockRamp(true, length, fadeIn_);
    blockRamp(false, length, fadeOut_);
    for (const auto& planned : plan_) {
        if (!planned.added) continue;
        const float* weights = planned.kind == SumKind::Whole    ? nullptr
                               : planned.kind == SumKind::FadeIn ? fadeIn_.data()
                                                                 : fadeOut_.data();
        planned.encoder->addNextOutputInto({sum.getRaw().data(), sum.getRaw().size(), weights});
    }
    Base::process(inputMap_, pools);
    // Every target is taken back, whether or not its encoder ran: none outlives the block.
    for (const auto& planned : plan_) {
        if (!planned.added) continue;
        if (const auto* frame = planned.encoder->takeAddedFrame()) sum_->noteAddition(frame, planned.kind);
    }
    sum_->finish();
}

}  // namespace tavonuma
