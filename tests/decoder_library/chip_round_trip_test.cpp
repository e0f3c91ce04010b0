// The decoders read back what the writer's encoders embed, for every frame length and a wide range of levels.
#include <gtest/gtest.h>

#include <random>

#include "chips/qim_decoder.h"
#include "chips/svd_decoder.h"
#include "utility/watermark/qim_encoder.h"
#include "utility/watermark/svd_encoder.h"

namespace tolv::util::wm {
namespace {

TEST(ChipRoundTrip, DecodersReadTheChipsTheEncodersWrite) {
    std::mt19937 rng(7);
    const QimEncoder qimEncoder;
    const SvdEncoder svdEncoder;
    const QimDecoder qimDecoder;
    const SvdDecoder svdDecoder;
    int frames = 0, qimRight = 0, qimWrong = 0, svdRight = 0;
    for (size_t size : {32u, 64u, 128u, 256u, 512u, 1024u}) {
        for (float level : {1e-4f, 1e-3f, 0.01f, 0.1f, 1.0f, 10.0f}) {
            std::normal_distribution<float> coefficient(0.0f, level);
            for (int trial = 0; trial < 20; ++trial) {
                std::vector<float> spectrum(size);
                for (float& v : spectrum) v = coefficient(rng);
                for (float chip : {-1.0f, 1.0f}) {
                    std::vector<float> qim = spectrum;
                    qimEncoder.encode(qim, chip);
                    std::vector<float> svd = spectrum;
                    svdEncoder.encode(svd, chip);
                    std::vector<float> read;
                    qimDecoder.decode(qim, read);
                    svdDecoder.decode(svd, read);
                    qimRight += read[0] == chip;
                    qimWrong += read[0] == -chip;
                    svdRight += read[1] == chip;
                    ++frames;
                }
            }
        }
    }
    // The format itself loses a few chips (the QIM step moves with the carriers it quantises, and an SVD value put
    // below 9 steps is read on the next rung), but almost all come back and QIM almost never reads the opposite.
    EXPECT_GE(qimRight, frames * 98 / 100);
    EXPECT_LE(qimWrong, frames / 200);
    EXPECT_GE(svdRight, frames * 99 / 100);
}

}  // namespace
}  // namespace tolv::util::wm
