// Writes the example host's band (plucked arpeggio, drum loop and sawtooth bass on its 120-beats-per-minute groove)
// as one mono 32-bit float WAV at a rate: music-like material for the watermark sweep beside the sox chords of
// make_material.sh. The three play at the levels the example scene gives them, the mix peaking at -3 dBFS.
//
//   write_band RATE SECONDS OUT.wav
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "spatial_scene/source_signals.h"
#include "spatial_scene/wav_files.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: write_band RATE SECONDS OUT.wav\n");
        return 2;
    }
    const auto rate = static_cast<uint32_t>(std::stoul(argv[1]));
    const double seconds = std::stod(argv[2]);
    if (rate == 0 || !(seconds > 0.0) || seconds > 3600.0) {
        std::fprintf(stderr, "write_band: a rate above 0 and up to an hour of music\n");
        return 2;
    }
    const auto frames = static_cast<size_t>(seconds * rate);
    // The example scene's source levels (dB): arpeggio -10, drums +4, bass -1.
    const struct {
        std::unique_ptr<scene::SignalGenerator> generator;
        float gain;
    } parts[] = {
        {scene::makePluckedArpeggio(rate), std::pow(10.0f, -10.0f / 20.0f)},
        {scene::makeDrums(rate), std::pow(10.0f, 4.0f / 20.0f)},
        {scene::makeBass(rate), std::pow(10.0f, -1.0f / 20.0f)},
    };
    std::vector<float> mix(frames, 0.0f), part(frames);
    for (const auto& p : parts) {
        p.generator->render(part.data(), frames);
        for (size_t i = 0; i < frames; ++i) mix[i] += p.gain * part[i];
    }
    float peak = 0.0f;
    for (float v : mix) peak = std::max(peak, std::fabs(v));
    if (peak > 0.0f) {
        const float scale = std::pow(10.0f, -3.0f / 20.0f) / peak;
        for (float& v : mix) v *= scale;
    }
    std::string error;
    if (!scene::writeFloatWav(argv[3], mix, 1, rate, error)) {
        std::fprintf(stderr, "write_band: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
