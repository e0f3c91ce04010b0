#pragma once
// The decoder state of one decode call: the text's chip codes, the forward DCT and the two chip decoders, and the
// scoring of a mono excerpt against the text.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chips/watermark_decoder.h"
#include "utility/dct/fdct.h"
#include "utility/watermark/database.h"

namespace kestrum {

class WavFileIO;

class DecodeContext {
public:
    DecodeContext() = default;

    // One code per character, in order; a character outside 0-9 and A-Z prints a line and contributes the fill
    // code instead; fill codes are added up to eight.
    void setText(const std::string& text);
    // The DCT of samples[first, last), each sample doubled (the excerpt is the mean of the channels, the writer
    // worked on their sum).
    std::vector<float> transformFrame(const std::vector<float>& samples, size_t first, size_t last);
    // The same into `spectrum`, reusing its storage.
    void transformFrame(const std::vector<float>& samples, size_t first, size_t last, std::vector<float>& spectrum);
    // The best correlation of the excerpt's chip streams with the text (normally 0 to 1), or 10 when the
    // correlation passed but a character was not confirmed. An excerpt shorter than two frames scores 0.
    // The target's rate must be one of frameSizeByRate.
    float decodeScore(const WavFileIO& target);

    // The chips of the whole text: the codes one after another.
    std::vector<float> reference() const;

    // The correlation length for a stream of nFrames values and a message of M chips: at least 2 * max(nFrames, M),
    // a multiple of 32 with no prime factors other than 2, 3 and 5.
    static uint64_t correlationSize(uint64_t nFrames, uint64_t M);

    uint64_t frameSize = 256;
    uint64_t frameCount = 1;
    std::vector<utils::wm::WatermarkCode> codes;
    tolv::util::fdct::FDct dct;
    std::unique_ptr<tolv::util::wm::WatermarkDecoder> qimDecoder;
    std::unique_ptr<tolv::util::wm::WatermarkDecoder> svdDecoder;

private:
    std::vector<float> frame_;  // work block of transformFrame
};

}  // namespace kestrum
