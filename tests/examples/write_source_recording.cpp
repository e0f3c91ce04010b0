// Writes the source recordings the example host's end-to-end tests play into a folder, with the example's own
// float WAV writer:
//   empty.wav       a valid mono float WAV file at 48 kHz that holds no samples;
//   late_peak.wav   12 s mono at 48 kHz, silent but for a 1 kHz tone at half scale in its last second: played by
//                   every source of a 12 s scene, it puts the scene's loudest sample in its last second.
//   write_source_recording FOLDER
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "wav_files.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_source_recording FOLDER\n");
        return 2;
    }
    constexpr uint32_t kRate = 48000;
    std::vector<float> latePeak(12 * kRate, 0.0f);
    for (size_t i = 11 * kRate; i < latePeak.size(); ++i)
        latePeak[i] =
            static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / kRate));
    const std::string folder = argv[1];
    for (const auto& [name, samples] : {std::pair<std::string, std::vector<float>>{"empty.wav", {}},
                                        std::pair<std::string, std::vector<float>>{"late_peak.wav", latePeak}}) {
        std::string error;
        if (!scene::writeFloatWav(folder + "/" + name, samples, 1, kRate, error)) {
            std::fprintf(stderr, "write_source_recording: %s/%s: %s\n", folder.c_str(), name.c_str(), error.c_str());
            return 1;
        }
    }
    return 0;
}
