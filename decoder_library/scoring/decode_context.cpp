/*
 * Turns a text into chip codes, takes the DCT of doubled sample frames, sizes the correlation, and
 * scores a whole file against the text. setText has to run before reference() or decodeScore,
 * because both read codes. decodeScore builds fresh decoders, sets frameSize from the rate and
 * frameCount from the trial shape, then passes the samples and the concatenated codes to
 * scoreExcerpt.
 */
#include "scoring/decode_context.h"

#include <algorithm>
#include <cassert>
#include <iostream>

#include "chips/qim_decoder.h"
#include "chips/svd_decoder.h"
#include "entry/rate_tables.h"
#include "scoring/alignment_search.h"
#include "scoring/pass_reader.h"
#include "wav/wav_file_io.h"

namespace kestrum {
namespace {

bool isTextCharacter(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }

}  // namespace

void DecodeContext::setText(const std::string& text) {
    codes.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (!isTextCharacter(c)) {
            std::cout << "The input text " << (i + 1) << " is not 0~9 or A~Z." << std::endl;
            // A rejected character is reported by its 1-based position and still yields one code,
            // so the text's length is kept before padding.
            c = utils::wm::FILL_SYMBOL;
        }
        codes.push_back(utils::wm::getWatermarkCode(c));
    }
    while (codes.size() < utils::wm::MIN_CODE_COUNT) codes.push_back(utils::wm::getWatermarkCode(utils::wm::FILL_SYMBOL));
}

std::vector<float> DecodeContext::transformFrame(const std::vector<float>& samples, size_t first, size_t last) {
    std::vector<float> spectrum;
    transformFrame(samples, first, last, spectrum);
    return spectrum;
}

void DecodeContext::transformFrame(const std::vector<float>& samples, size_t first, size_t last,
                                   std::vector<float>& spectrum) {
    assert(first <= last && last <= samples.size());
    // frame_ is reused between calls, so resizing keeps its storage; an empty range gives a
    // zero-length transform.
    frame_.resize(last - first);
    for (size_t i = first; i < last; ++i) frame_[i - first] = 2.0f * samples[i];
    dct.dctfft(spectrum, frame_, static_cast<unsigned>(last - first));
}

uint64_t DecodeContext::correlationSize(uint64_t nFrames, uint64_t M) {
    const uint64_t L = 2 * std::max(nFrames, M);
    // Ceiling of L / 32, at least 1, so even nFrames = M = 0 gives 32. Example: nFrames 100, M 40:
    // L 200, a 7; 7 is not 2-, 3- or 5-smooth, so a becomes 8, giving e2 = 3 and a size of 32 x 8
    // = 256.
    uint64_t a = std::max<uint64_t>((L + 31) / 32, 1);
    uint64_t e2 = 0, e3 = 0, e5 = 0;
    // The exponents found along the way are kept when a is raised, so N is at least L but not always the
    // smallest such size.
    for (;;) {
        while (a % 2 == 0) {
            a /= 2;
            ++e2;
        }
        while (a % 3 == 0) {
            a /= 3;
            ++e3;
        }
        while (a % 5 == 0) {
            a /= 5;
            ++e5;
        }
        if (a == 1) break;
        ++a;
    }
    uint64_t n = 32;
    for (uint64_t i = 0; i < e2; ++i) n *= 2;
    for (uint64_t i = 0; i < e3; ++i) n *= 3;
    for (uint64_t i = 0; i < e5; ++i) n *= 5;
    return n;
}

std::vector<float> DecodeContext::reference() const {
    std::vector<float> ref;
    ref.reserve(codes.size() * utils::wm::CODE_LENGTH);
    for (const auto& code : codes) ref.insert(ref.end(), code.begin(), code.end());
    return ref;
}

float DecodeContext::decodeScore(const WavFileIO& target) {
    // Each call replaces any decoders left by an earlier call.
    qimDecoder = std::make_unique<tolv::util::wm::QimDecoder>();
    svdDecoder = std::make_unique<tolv::util::wm::SvdDecoder>();
    const uint32_t rate = static_cast<uint32_t>(target.getSampleRate());
    frameSize = getFrameSize(rate);
    const std::vector<float> ref = reference();
    const auto shape = trialShape(target.getSamples().size(), target.getChannels(), rate, ref.size());
    // A shape is empty when there are fewer than two frames; frameCount is then 0 and scoreExcerpt
    // returns 0 for the same samples.
    frameCount = shape ? shape->frameCount : 0;
    return scoreExcerpt(target.getSamples(), target.getChannels(), rate, ref);
}

}  // namespace kestrum
