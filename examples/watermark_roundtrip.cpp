// Renders a short stereo scene through the engine's master stages (limiter, then the watermark writer) block by
// block, writes it to a WAV file, and asks the decoder library whether the recording carries the watermark: once
// with the text that was written and once with another text.
//
//   watermark_roundtrip [text] [output.wav]     (defaults: Z3NTAR0, watermark_roundtrip.wav)
#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "basic/frame.h"
#include "basic/signal_path.h"
#include "filters/constant_output.h"
#include "filters/drc.h"
#include "filters/watermark.h"

namespace {

constexpr uint32_t kRate = 48000;
constexpr size_t kBlock = 1024;
constexpr double kSeconds = 20.0;
constexpr double kPi = 3.14159265358979323846;

// A scene of a few instruments: a plucked bass line, a chord pad, and a hi-hat of filtered noise bursts, placed
// left, centre and right.
class Scene {
public:
    // Keeps n_ running across calls, so time t continues from one block to the next and the scene
    // is the same however it is cut into blocks. The bass restarts and decays every half second,
    // and its root changes every 2 s over four bars; at t = 5 s, bar = int(2.5) % 4 = 2, so the
    // root is 65.41.
    void render(float* stereo, size_t frames) {
        std::normal_distribution<float> white(0.0f, 1.0f);
        for (size_t i = 0; i < frames; ++i, ++n_) {
            const double t = static_cast<double>(n_) / kRate;
            const double beat = std::fmod(t, 0.5);
            const int bar = static_cast<int>(t / 2.0) % 4;
            static const double kRoots[4] = {55.0, 73.42, 65.41, 49.0};
            const double root = kRoots[bar];
            const double bass = 0.35 * std::exp(-6.0 * beat) * std::sin(2 * kPi * root * t);
            double pad = 0.0;
            for (double ratio : {2.0, 2.52, 3.0, 4.0}) pad += 0.05 * std::sin(2 * kPi * root * ratio * t + ratio);
            const float noise = white(rng_);
            // One-pole smoothing of the first difference of white noise keeps mostly the high part
            // of its spectrum.
            hat_ = 0.6f * hat_ + 0.4f * (noise - last_);  // a crude high-pass
            last_ = noise;
            // The hi-hat envelope restarts every 0.25 s and falls to about e^-10 by the end of
            // each burst.
            const double hat = 0.25 * std::exp(-40.0 * std::fmod(t, 0.25)) * hat_;
            // Writes interleaved left/right pairs: the bass leans left (0.8 against 0.4), the hat
            // leans right (0.3 against 0.9), and the pad is equal in both.
            stereo[2 * i] = static_cast<float>(0.8 * bass + pad + 0.3 * hat);
            stereo[2 * i + 1] = static_cast<float>(0.4 * bass + pad + 0.9 * hat);
        }
    }

private:
    // A fixed seed makes every run render the same noise, so repeated runs write identical scenes.
    std::mt19937 rng_{7};
    float hat_ = 0.0f, last_ = 0.0f;
    uint64_t n_ = 0;
};

// Writes a 44-byte header for 2-channel 32-bit float PCM (format tag 3), then the raw samples,
// with each field in host byte order.
void writeFloatWav(const std::string& path, const std::vector<float>& interleaved, uint32_t rate) {
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t dataBytes = static_cast<uint32_t>(interleaved.size() * sizeof(float));
    out.write("RIFF", 4);
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(3);  // IEEE float
    u16(2);
    u32(rate);
    // The byte rate is frames per second times 8 bytes per stereo frame; at 48000 Hz that is
    // 384000.
    u32(rate * 2 * sizeof(float));
    u16(2 * sizeof(float));
    u16(32);
    out.write("data", 4);
    u32(dataBytes);
    out.write(reinterpret_cast<const char*>(interleaved.data()), dataBytes);
}

using StartDecode = int (*)(const char*, const char*, float*);

}  // namespace

int main(int argc, char** argv) {
    const std::string text = argc > 1 ? argv[1] : "Z3NTAR0";
    const std::string wavPath = argc > 2 ? argv[2] : "watermark_roundtrip.wav";

    // The master chain: the block enters through a constant-output node, passes the limiter and the watermark.
    auto input = std::make_shared<tolv::filters::ConstantOutput>("input", nullptr);
    auto limiter = std::make_shared<tolv::filters::Drc>("limiter");
    auto watermark = std::make_shared<tolv::filters::Watermark>("watermark");
    auto path = std::make_shared<tolv::basic::SignalPath>("master");
    path->addFilter(input);
    path->addFilter(limiter);
    path->addLast(watermark);
    input->connect(limiter);
    limiter->connect(watermark);
    path->setSampleRate(kRate);
    // The limiter receives these values through a pointer and byte size, so they must be int32_t
    // lvalues.
    const int32_t blockLen = kBlock, channels = 2;
    limiter->setParam("block_len", &blockLen, sizeof blockLen);
    limiter->setParam("chn_number", &channels, sizeof channels);
    watermark->setParam("code", &text, tolv::filters::Watermark::CODE_PARAM_SIZE);

    Scene scene;
    std::vector<float> rendered;
    // 20 s × 48000 / 1024 = 937.5, truncated to 937 whole blocks, which is 959488 frames or about
    // 19.99 s.
    const size_t blocks = static_cast<size_t>(kSeconds * kRate / kBlock);
    rendered.reserve(blocks * kBlock * 2);
    for (size_t b = 0; b < blocks; ++b) {
        // Each block gets a fresh 2-channel frame, which the scene fills in interleaved order.
        auto frame = tolv::basic::Frame::create(2, kRate, kBlock);
        scene.render(frame->getRaw().data(), kBlock);
        // The constant-output node hands this frame to the limiter on the next process call.
        input->setOutputBuffer(frame);
        // A null result ends the program with status 1 before any WAV is written.
        auto out = path->process();
        if (!out) {
            std::fprintf(stderr, "the master chain produced no block\n");
            return 1;
        }
        rendered.insert(rendered.end(), out->getRaw().begin(), out->getRaw().end());
    }
    writeFloatWav(wavPath, rendered, kRate);
    std::printf("rendered %.1f s of stereo at %u Hz with the watermark \"%s\" to %s\n", kSeconds, kRate,
                text.c_str(), wavPath.c_str());

#ifdef KESTRUM_LIBRARY_PATH
    // RTLD_NOW resolves every symbol at load time, so an unresolved dependency fails here rather
    // than at the call.
    void* library = dlopen(KESTRUM_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "cannot load the decoder library: %s\n", dlerror());
        return 1;
    }
    auto startDecode = reinterpret_cast<StartDecode>(dlsym(library, "startDecode"));
    if (startDecode == nullptr) {
        std::fprintf(stderr, "the decoder library has no startDecode\n");
        return 1;
    }
    int failures = 0;
    // The first probe should be detected (code 1) and the second should not. expected is true when
    // (probe == text) matches (code == 1); for example, "OTHER" returning 1 gives false == true,
    // which counts as a failure. If text is itself "OTHER", both probes expect detection.
    for (const std::string& probe : {text, std::string("OTHER")}) {
        float seconds = 0.0f;
        const int code = startDecode(probe.c_str(), wavPath.c_str(), &seconds);
        const bool expected = (probe == text) == (code == 1);
        std::printf("decode \"%s\": %s (code %d, %.2f s)%s\n", probe.c_str(), code == 1 ? "detected" : "not detected",
                    code, seconds, expected ? "" : "  <-- unexpected");
        if (!expected) ++failures;
    }
    dlclose(library);
    // Exits with 1 if either probe gave an unexpected answer.
    return failures == 0 ? 0 : 1;
#else
    // Without KESTRUM_LIBRARY_PATH, only the WAV is produced and the run counts as successful.
    std::printf("the decoder library is not part of this build\n");
    return 0;
#endif
}
