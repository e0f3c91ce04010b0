/*
 * Builds, when the library loads, maps from sampling rate to pointers into the tap arrays of
 * hrtf_tables.h, and turns those taps into the spectra the decoder multiplies with. Every lookup
 * first checks the rate through canSupportSampleRate, so an unsupported rate yields 0, null or
 * untouched vectors and never reaches a map's at(). getDecodeFilter and getInvFilter size a
 * transform of 2B points, fetch the taps through getDecodeTaps or getInvTaps, and zero-pad each
 * filter before transforming it.
 */
#include "codec/ambisonic_she_hrtf_params.h"

#include <algorithm>

#include "codec/hrtf_tables.h"
#include "utility/fft/simd_fft.h"

namespace tolv::codec {
namespace {

// Token pasting names the arrays: TOLV_EAR_ENTRY(Real, 48000, 48k) gives {48000,
// {gRealDecodeFilterL_48k.data(), gRealDecodeFilterR_48k.data()}}.
#define TOLV_EAR_ENTRY(set, rate, suffix)                                                      \
    {                                                                                          \
        rate, { g##set##DecodeFilterL_##suffix.data(), g##set##DecodeFilterR_##suffix.data() } \
    }
// One entry for each of the 11 rates of FRAME_LEN_MAP, so every rate that canSupportSampleRate
// accepts is found by the at() calls below.
#define TOLV_EAR_MAP(set)                                                                                      \
    {                                                                                                          \
        TOLV_EAR_ENTRY(set, 8000, 8k), TOLV_EAR_ENTRY(set, 11025, 11k), TOLV_EAR_ENTRY(set, 16000, 16k),       \
            TOLV_EAR_ENTRY(set, 22050, 22k), TOLV_EAR_ENTRY(set, 24000, 24k), TOLV_EAR_ENTRY(set, 32000, 32k), \
            TOLV_EAR_ENTRY(set, 44100, 44k), TOLV_EAR_ENTRY(set, 48000, 48k), TOLV_EAR_ENTRY(set, 88200, 88k), \
            TOLV_EAR_ENTRY(set, 96000, 96k), TOLV_EAR_ENTRY(set, 192000, 192k)                                 \
    }
// The headset taps, one array per rate, over the same 11 rates.
#define TOLV_INV_MAP(name)                                                                    \
    {                                                                                         \
        {8000, g##name##InvFilter_8k.data()}, {11025, g##name##InvFilter_11k.data()},         \
            {16000, g##name##InvFilter_16k.data()}, {22050, g##name##InvFilter_22k.data()},   \
            {24000, g##name##InvFilter_24k.data()}, {32000, g##name##InvFilter_32k.data()},   \
            {44100, g##name##InvFilter_44k.data()}, {48000, g##name##InvFilter_48k.data()},   \
            {88200, g##name##InvFilter_88k.data()}, {96000, g##name##InvFilter_96k.data()}, { \
            192000, g##name##InvFilter_192k.data()                                            \
        }                                                                                     \
    }

// The B taps followed by B zeros, forward-transformed with a transform object of size 2B.
void spectrumOf(const float* taps, size_t b, util::fft::SimdFft& fft, std::vector<float>& out) {
    // B taps padded to 2B points leave B + 1 samples of each 2B-point circular product free of
    // wrap-around, which is what overlap-save keeps.
    std::vector<float> padded(2 * b, 0.0f);
    std::copy(taps, taps + b, padded.begin());
    // Resized to 2B whatever size it had before.
    out.assign(2 * b, 0.0f);
    fft.realFFT(padded.data(), out.data());
}

}  // namespace

// For example, 48000 maps to B = 256, so its transforms have 512 points.
const std::unordered_map<int, int> AmbisonicSheParams::FRAME_LEN_MAP = {
    {8000, 64},   {11025, 64},  {16000, 128}, {22050, 128}, {24000, 128},  {32000, 256},
    {44100, 256}, {48000, 256}, {88200, 512}, {96000, 512}, {192000, 1024}};
const std::unordered_map<int, AmbisonicSheParams::EarTables> AmbisonicSheParams::HRTF_REAL_PARAMS_MAP =
    TOLV_EAR_MAP(Real);
const std::unordered_map<int, AmbisonicSheParams::EarTables> AmbisonicSheParams::HRTF_LOSSLESS_PARAMS_MAP =
    TOLV_EAR_MAP(Lossless);
const std::unordered_map<int, const float*> AmbisonicSheParams::INV_HASK_PARAMS_MAP = TOLV_INV_MAP(HASK);
const std::unordered_map<int, const float*> AmbisonicSheParams::INV_PELO_PARAMS_MAP = TOLV_INV_MAP(PELO);
const std::unordered_map<int, const float*> AmbisonicSheParams::INV_RUND_PARAMS_MAP = TOLV_INV_MAP(RUND);
const std::unordered_map<int, const float*> AmbisonicSheParams::INV_VIMO_PARAMS_MAP = TOLV_INV_MAP(VIMO);

bool AmbisonicSheParams::canSupportSampleRate(uint32_t sampleRate) {
    // Rates above 192000 are refused before the cast to int, so the cast never sees a value past
    // the rates in the map.
    return sampleRate <= 192000 && FRAME_LEN_MAP.count(static_cast<int>(sampleRate)) != 0;
}

uint32_t AmbisonicSheParams::getFrameLen(uint32_t sampleRate) {
    // This guard keeps the at() below from throwing.
    if (!canSupportSampleRate(sampleRate)) return 0;
    return static_cast<uint32_t>(FRAME_LEN_MAP.at(static_cast<int>(sampleRate)));
}

const float* AmbisonicSheParams::getDecodeTaps(uint32_t hrtfModel, uint32_t sampleRate, bool right) {
    if (!canSupportSampleRate(sampleRate)) return nullptr;
    // Model 0 picks the Real set and any other value picks Lossless.
    const auto& map = hrtfModel == 0 ? HRTF_REAL_PARAMS_MAP : HRTF_LOSSLESS_PARAMS_MAP;
    const EarTables& t = map.at(static_cast<int>(sampleRate));
    // first holds the left ear, second the right.
    return right ? t.second : t.first;
}

const float* AmbisonicSheParams::getInvTaps(uint32_t headsetModel, uint32_t sampleRate) {
    if (!canSupportSampleRate(sampleRate)) return nullptr;
    // 1 selects HASK, 2 selects PELO, and 0 or any other value selects RUND.
    const auto& map = headsetModel == 1   ? INV_HASK_PARAMS_MAP
                      : headsetModel == 2 ? INV_PELO_PARAMS_MAP
                                          : INV_RUND_PARAMS_MAP;
    return map.at(static_cast<int>(sampleRate));
}

void AmbisonicSheParams::getDecodeFilter(uint32_t hrtfModel, uint32_t sampleRate,
                                         std::vector<std::vector<float>>& decodeFilterL,
                                         std::vector<std::vector<float>>& decodeFilterR) {
    if (!canSupportSampleRate(sampleRate)) return;
    // For example, 44100 gives b = 256 and a transform of 512 points.
    const size_t b = getFrameLen(sampleRate);
    util::fft::SimdFft fft;
    fft.setSize(2 * b);
    const float* left = getDecodeTaps(hrtfModel, sampleRate, false);
    const float* right = getDecodeTaps(hrtfModel, sampleRate, true);
    // Sized to 16 channel filters whatever the decoder's order is.
    decodeFilterL.resize(ENCODE_CHN_NUM);
    decodeFilterR.resize(ENCODE_CHN_NUM);
    for (size_t c = 0; c < ENCODE_CHN_NUM; ++c) {
        // Each ear's taps lie channel after channel, B per channel: at 48000 channel 3 starts at
        // tap 3 × 256 = 768.
        spectrumOf(left + c * b, b, fft, decodeFilterL[c]);
        spectrumOf(right + c * b, b, fft, decodeFilterR[c]);
    }
}

void AmbisonicSheParams::getInvFilter(uint32_t headsetModel, uint32_t sampleRate, std::vector<float>& invFilter) {
    // For an unsupported rate invFilter is left as it was.
    if (!canSupportSampleRate(sampleRate)) return;
    const size_t b = getFrameLen(sampleRate);
    util::fft::SimdFft fft;
    fft.setSize(2 * b);
    spectrumOf(getInvTaps(headsetModel, sampleRate), b, fft, invFilter);
}

}  // namespace tolv::codec
