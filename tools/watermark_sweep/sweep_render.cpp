/*
 * Renders one sweep trial through the engine's public interface and derives what the decoder will
 * look at. renderTrial drives a single mono source block by block, looping the material, and
 * records interleaved stereo output plus its largest sample; excerptStartFrame then places the
 * decoder's excerpt relative to that sample. gainForPeak calibrates the source gain with one
 * watermark-free probe render, and markAsTheEngine runs the watermark writer directly on an
 * existing render, block by block.
 */
#include "sweep_render.h"

#include <engine_api/general/tavonuma_props.h>
#include <engine_api/tavo_numa_engine.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "basic/frame.h"
#include "filters/watermark.h"
#include "frame_source.h"

namespace wmsweep {
namespace {

// The engine is released through destroyEngine, which takes the pointer's address.
struct EngineDeleter {
    void operator()(tavonuma::TavonumaEngine* engine) const { tavonuma::destroyEngine(&engine); }
};

}  // namespace

std::string randomText(size_t length, std::mt19937_64& rng) {
    static constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string text(length, '0');
    for (char& c : text) c = kAlphabet[rng() % 36];
    return text;
}

size_t excerptStartFrame(const std::vector<float>& stereo, uint32_t rate) {
    size_t idx = 0;
    for (size_t i = 1; i < stereo.size(); ++i) {
        if (stereo[i] > stereo[idx]) idx = i;
    }
    // An odd index is a right-channel sample and rounds up to the next frame: index 7 gives frame
    // 4, index 6 gives frame 3.
    const size_t anchorFrame = (idx + idx % 2) / 2;
    const size_t lead = 5 * static_cast<size_t>(rate);
    return anchorFrame >= lead ? anchorFrame - lead : 0;
}

// The probe starts at material offset 0 with the watermark off, and renders whole blocks covering
// the material. The gain scales linearly: a probe peak of 0.1 (-20 dBFS) with peakDb -3 gives -20
// - 3 + 20 = -3 dB.
float gainForPeak(RenderRequest request, float peakDb) {
    constexpr float kProbeDb = -20.0f;
    request.text.clear();
    request.gainDb = kProbeDb;
    request.materialOffset = 0;
    const size_t blocks = request.material->size() / request.frameLen;
    const Render probe = renderTrial(request, blocks);
    float peak = 0.0f;
    for (float v : probe.stereo) peak = std::max(peak, std::fabs(v));
    return peak > 0.0f ? kProbeDb + peakDb - 20.0f * std::log10(peak) : 0.0f;
}

std::vector<float> markAsTheEngine(const std::vector<float>& stereo, uint32_t rate, uint32_t frameLen,
                                   const std::string& text) {
    auto source = std::make_shared<tolv::test::FrameSource>();
    auto writer = std::make_shared<tolv::filters::Watermark>("watermark");
    source->connect(writer);
    writer->setParam("code", &text, sizeof(text));
    std::vector<float> out;
    out.reserve(stereo.size());
    const size_t block = 2 * static_cast<size_t>(frameLen);
    // A trailing part shorter than one block is dropped, so the output can be shorter than the
    // input.
    for (size_t start = 0; start + block <= stereo.size(); start += block) {
        auto frame = tolv::basic::Frame::create(2, rate, frameLen);
        frame->setRaw(std::vector<float>(stereo.begin() + static_cast<std::ptrdiff_t>(start),
                                         stereo.begin() + static_cast<std::ptrdiff_t>(start + block)));
        source->set(frame);
        const auto marked = writer->process();
        out.insert(out.end(), marked->getRaw().begin(), marked->getRaw().end());
    }
    return out;
}

Render renderTrial(const RenderRequest& r, size_t blocks) {
    Render out;
    std::unique_ptr<tavonuma::TavonumaEngine, EngineDeleter> engine(tavonuma::createEngine(0, r.rate, r.frameLen));
    // An empty Render tells callers that the engine or the material was unusable.
    if (!engine || r.material == nullptr || r.material->empty()) return out;
    engine->createListener();
    tavonuma::ListenerProp lp;
    lp.watermarkEnable = r.text.empty() ? 0 : 1;
    lp.watermarkString = r.text;
    engine->getListener(0)->setParam(-1, &lp);
    const int id = engine->createSource(1);
    tavonuma::TavonumaProperty& source = *engine->getSource(id);
    constexpr int kSourceGain = 3;
    source.setParam(kSourceGain, r.gainDb);
    const double a = r.azimuthDeg * M_PI / 180.0;
    // With azimuth 90 the source sits at x = -distance.
    source.setPosition(static_cast<float>(-r.distance * std::sin(a)), 0.0f, static_cast<float>(r.distance * std::cos(a)));
    source.setRotation(0.0f, 0.0f, 0.0f, 1.0f);

    const std::vector<float>& m = *r.material;
    size_t next = r.materialOffset % m.size();
    std::vector<float> input(r.frameLen);
    // Stopping is checked only at block boundaries. At 48 kHz with no lead-in and the loudest
    // frame at 300000, frames must reach 559200, so 547 blocks (560128 frames) are rendered.
    const size_t tail = static_cast<size_t>(5.4 * r.rate), least = r.leadFrames + static_cast<size_t>(10.5 * r.rate);
    const size_t most = std::max<size_t>(r.leadFrames + 60 * static_cast<size_t>(r.rate), blocks * r.frameLen);
    size_t loudest = 0;
    float peak = -1.0f;
    for (;;) {
        const size_t frames = out.stereo.size() / 2;
        if (blocks > 0 ? frames >= blocks * r.frameLen
                       : frames >= most || (frames >= least && frames >= loudest + tail))
            break;
        for (size_t i = 0; i < input.size(); ++i) {
            // Lead-in samples are halved (about -6 dB), so the loudest sample falls after the
            // lead-in.
            input[i] = frames + i < r.leadFrames ? 0.5f * m[next] : m[next];
            if (++next >= m.size()) next = 0;
        }
        engine->fillInputData(id, input.data(), r.frameLen, 1);
        engine->updateSourceCount(id);
        // The buffer is grown before getEngineOut writes 2 * frameLen interleaved samples into the
        // new tail.
        out.stereo.resize(out.stereo.size() + 2 * r.frameLen);
        float* block = out.stereo.data() + 2 * frames;
        engine->getEngineOut(block, static_cast<int>(r.frameLen));
        for (size_t i = 0; i < 2 * r.frameLen; ++i) {
            // Signed comparison with the same rule as excerptStartFrame (strictly greater keeps
            // the first maximum), so loudest matches the anchor it computes.
            if (block[i] > peak) {
                peak = block[i];
                loudest = frames + i / 2;
            }
        }
    }
    out.excerptStartFrame = excerptStartFrame(out.stereo, r.rate);
    return out;
}

}  // namespace wmsweep
