// Renders the busy test scene (moving sources, near field, one source with its spatializer off, a reverberant
// room, an occluder, the watermark) through the public interface for a long stretch and writes the raw stereo
// float output, so that two builds of the engine can be compared byte for byte. Prints a 64-bit FNV-1a hash of
// the bytes as well.
//
//   engine_output_dump <frame length> <seconds> <output file>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Engine/busy_scene.h"
#include "Engine/output_digest.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <frame length> <seconds> <output file>\n", argv[0]);
        return 2;
    }
    const long frameLen = std::strtol(argv[1], nullptr, 10);
    const double seconds = std::strtod(argv[2], nullptr);
    if (frameLen <= 0 || frameLen > 8192 || !(seconds > 0.0 && seconds < 3600.0)) {
        std::fprintf(stderr, "frame length 1..8192 and 0..3600 seconds\n");
        return 2;
    }
    constexpr uint32_t kRate = 48000;
    tavonuma::testing::BusyScene scene(kRate, static_cast<uint32_t>(frameLen));
    if (!scene.ok()) {
        std::fprintf(stderr, "the engine could not be made\n");
        return 1;
    }
    std::FILE* out = std::fopen(argv[3], "wb");
    if (out == nullptr) {
        std::perror(argv[3]);
        return 1;
    }
    const auto blocks = static_cast<size_t>(seconds * kRate / static_cast<double>(frameLen));
    tavonuma::testing::OutputDigest digest;
    for (size_t k = 0; k < blocks; ++k) {
        scene.prepare(k);
        scene.render();
        const auto& samples = scene.output();
        const size_t bytes = samples.size() * sizeof(float);
        if (std::fwrite(samples.data(), 1, bytes, out) != bytes) {
            std::perror(argv[3]);
            std::fclose(out);
            return 1;
        }
        digest.add(samples.data(), samples.size());
    }
    if (std::fclose(out) != 0) {
        std::perror(argv[3]);
        return 1;
    }
    std::printf("%zu blocks of %ld frames, fnv1a64 %016llx\n", blocks, frameLen,
                static_cast<unsigned long long>(digest.value()));
    return 0;
}
