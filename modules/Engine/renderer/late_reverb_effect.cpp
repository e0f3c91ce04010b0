#include "Engine/renderer/late_reverb_effect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "Engine/renderer/block_ramp.h"
#include "Engine/renderer/room_reverb_tuning.h"
#include "Engine/renderer/stage_util.h"
#include "proc/frame_map_update.h"
#include "utility/fft/utility.h"
#include "utility/rvb/reverb_param_presets.h"

namespace tavonuma {

namespace {

bool inRoomWithReverb(const SourceMeta& source) {
    return source.getCurrentState(SOURCE_INSIDE_ROOM) && source.getCurrentState(SOURCE_ROOM_ENABLE);
}

}  // namespace

bool LateReverbEffect::anySourceInRoom(const SourceMetaPool* sources) const {
    if (sources == nullptr) return false;
    if (sends_) {
        const IdSet& marked = sends_->markedInside();
        return std::any_of(marked.begin(), marked.end(), [sources](int id) {
            const SourceMeta* source = sources->find(id);
            return source != nullptr && inRoomWithReverb(*source);
        });
    }
    return std::any_of(sources->getPool().begin(), sources->getPool().end(),
                       [](const auto& entry) { return inRoomWithReverb(*entry.second); });
}

bool LateReverbEffect::downmix(const tolv::proc::FrameMap& frames) {
    const auto& first = *frames.begin()->second;
    const size_t length = first.getBufferLength();
    if (length == 0) return false;
    if (!monoOut_ || monoOut_->getBufferLength() != length || monoOut_->getSamplingRate() != first.getSamplingRate())
        monoOut_ = tolv::basic::Frame::create(1, first.getSamplingRate(), length);
    auto& mono = monoOut_->getRaw();
    std::fill(mono.begin(), mono.end(), 0.0f);
    for (const auto& [id, frame] : frames) {
        if (!frame) continue;
        const float* in = frame->getRaw().data();
        const size_t size = frame->getRaw().size();
        if (frame->getChannelCount() > 1 && size >= 2 * length && frame->getBufferLength() == length) {
            for (size_t i = 0; i < length; ++i) mono[i] += (in[i] + in[length + i]) * 0.5f;
        } else if (size == length) {
            for (size_t i = 0; i < length; ++i) mono[i] += in[i];
        }
    }
    return true;
}

void LateReverbEffect::tune(Path& path, const RoomMeta& room) {
    const int32_t preset = roomPreset(room);
    path.setParam("preset", &preset, sizeof preset);
    if (preset == tolv::util::rvb::USER_DEFINE) {
        // The reverb takes a stored feedback gain at its next "preset": from the next block on.
        const float feedback = userRoomFeedbackGain(room);
        path.setParam("fbgain", &feedback, sizeof feedback);
    }
    const float lateGain = db2mag(room.getReverbLevel());
    path.setParam("lategain", &lateGain, sizeof lateGain);
}

void LateReverbEffect::noteTailLevel(bool sounding, int pathId) {
    const auto reverb = outputs_.find(pathId);
    if (!sounding || reverb == outputs_.end() || !reverb->second) {
        tail_.restart();
        return;
    }
    const auto& wet = reverb->second->getRaw();
    tail_.note(QuietSpan::peakOf(wet.data(), wet.size()), wet.size(), monoOut_->getSamplingRate());
}

void LateReverbEffect::setBlockShape(uint32_t rate, size_t frameLen) {
    Base::setBlockShape(rate, frameLen);
    if (rate == 0 || frameLen == 0) return;
    Path& path = takeMixPath(0);
    // The rate every block hands the reverb: its delay lines take their lengths for it now, and the blocks find
    // them so (a rate the path already has changes nothing).
    path.setSampleRate(rate);
    path.getElement()->prepareBlocks(rate, frameLen);
    stereoFrames_.prepare(2, rate, frameLen);
    // The published map holds the reverb once a room first sounds, which may be long after the first blocks.
    outMap_.reserve(1);
    tempInputs_.reserve(1);
    outputs_.reserve(1);
    if (!monoOut_) monoOut_ = tolv::basic::Frame::create(1, rate, frameLen);
}

void LateReverbEffect::process(const tolv::proc::FrameMap& frames, const void* pools) {
    // Every way out publishes exactly what is put here: the reverb, or nothing.
    tolv::proc::FrameMapUpdate published(outMap_);
    if (frames.empty() || !frames.begin()->second) return;

    const bool anySource = anySourceInRoom(findSources(pools));
    const RoomMetaPool* rooms = findRooms(pools);
    const int roomId = findListenerRoom(rooms);
    const auto room = roomId < 0 ? nullptr : rooms->get(roomId);

    // The send mix always reaches the reverb folded to one channel, whatever shape it has.
    if (!downmix(frames)) return;
    const int pathId = frames.begin()->first;
    tolv::proc::FrameMapUpdate(tempInputs_).put(pathId, monoOut_);
    Path& path = getPath(pathId);
    // The reverb is tuned in seconds: its delays, feedback and damping follow the stream's rate (a change only).
    const size_t rate = monoOut_->getSamplingRate();
    if (rate <= std::numeric_limits<uint32_t>::max()) path.setSampleRate(static_cast<uint32_t>(rate));

    // Without a room, its meta or the listener, the listener counts as outside.
    const auto listener = findListener(pools);
    const bool listenerInRoom = room && listener && room->getCurrentState(ROOM_ENABLE) &&
                                room->getCurrentState(LISTENER_ROOM) &&
                                listener->getCurrentState(LISTENER_IN_ROOM);
    // Once sounding, the reverb rings on while the listener stays in the room, also after the last source has
    // stopped sending (its send ramps out on the way in): the tail decays as the room makes it decay, and the
    // reverb goes off once it has stayed below -120 dBFS for a second. The listener leaving, or the room being
    // disabled or destroyed, fades it out over one block.
    const bool ringing = !tail_.lastedASecond(monoOut_->getSamplingRate());
    const bool needReverb = listenerInRoom && (anySource || (isNeedReverb_ && ringing));
    // A switch arms the fade in its own direction; the path then runs one cross-fade block.
    if (needReverb != isNeedReverb_) {
        const int32_t inOut = needReverb ? 0 : 1;
        path.setParam("in_out", &inOut, sizeof inOut);
    }
    path.setBypassed(!needReverb);
    // The send ramps in as well. The output's fade lasts one block, but the combs' delays are longer: a send that
    // started abruptly would come back from them, after the fade, as a burst of small steps.
    // It starts from silence: a tail cut short when the listener left, or the room went off, is not resumed.
    if (needReverb && !isNeedReverb_) {
        const int32_t clear = 1;
        path.setParam("clear", &clear, sizeof clear);
        auto& send = monoOut_->getRaw();
        blockRamp(true, send.size(), rampIn_);
        for (size_t i = 0; i < send.size(); ++i) send[i] *= rampIn_[i];
    }
    const bool fadingOut = isNeedReverb_ && !needReverb;
    isNeedReverb_ = needReverb;

    // Without a room the last tuning stays for the fade.
    if (room) tune(path, *room);

    Base::process(tempInputs_, pools);
    noteTailLevel(needReverb, pathId);
    if (!room && !fadingOut) return;

    const size_t length = monoOut_->getBufferLength();
    const auto& stereo = stereoFrames_.next(2, monoOut_->getSamplingRate(), length);
    auto& out = stereo->getRaw();
    std::fill(out.begin(), out.end(), 0.0f);
    const auto reverb = outputs_.find(pathId);
    if ((needReverb || fadingOut) && reverb != outputs_.end() && reverb->second) {
        const auto& wet = reverb->second->getRaw();
        const size_t n = std::min(length, wet.size());
        std::copy_n(wet.begin(), n, out.begin());
        std::copy_n(wet.begin(), n, out.begin() + static_cast<std::ptrdiff_t>(length));
    }
    published.put(0, stereo);
}

}  // namespace tavonuma
