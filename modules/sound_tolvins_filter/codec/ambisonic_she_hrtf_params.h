#pragma once
// Filter tables of the binaural decoder per sampling rate: the processing block length B, the two decode filter
// sets (Real: main peak near tap B/2; Lossless: minimum phase, main peaks within the first taps) and the headset
// compensation filters. Built when the library is loaded; read-only afterwards.
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolv::codec {

class AmbisonicSheParams {
public:
    static constexpr uint32_t ENCODE_CHN_NUM = 16;

    using EarTables = std::pair<const float*, const float*>;  // left, right: 16 x B taps each
    static const std::unordered_map<int, int> FRAME_LEN_MAP;
    static const std::unordered_map<int, EarTables> HRTF_REAL_PARAMS_MAP;
    static const std::unordered_map<int, EarTables> HRTF_LOSSLESS_PARAMS_MAP;
    static const std::unordered_map<int, const float*> INV_HASK_PARAMS_MAP;
    static const std::unordered_map<int, const float*> INV_PELO_PARAMS_MAP;
    static const std::unordered_map<int, const float*> INV_RUND_PARAMS_MAP;
    static const std::unordered_map<int, const float*> INV_VIMO_PARAMS_MAP;

    static bool canSupportSampleRate(uint32_t sampleRate);
    // B of a supported rate; 0 for any other.
    static uint32_t getFrameLen(uint32_t sampleRate);
    // 16 spectra of 2B floats per ear (the B taps zero-padded to 2B, forward real transform in the internal order
    // that fast convolution reads). Model 0: Real set, any other: Lossless. Unsupported rate: vectors unchanged.
    static void getDecodeFilter(uint32_t hrtfModel, uint32_t sampleRate,
                                std::vector<std::vector<float>>& decodeFilterL,
                                std::vector<std::vector<float>>& decodeFilterR);
    // The headset filter's spectrum (2B floats): 1 HASK, 2 PELO, any other value RUND. Unsupported rate: unchanged.
    static void getInvFilter(uint32_t headsetModel, uint32_t sampleRate, std::vector<float>& invFilter);
    // The time-domain taps behind the spectra (null for an unsupported rate).
    static const float* getDecodeTaps(uint32_t hrtfModel, uint32_t sampleRate, bool right);
    static const float* getInvTaps(uint32_t headsetModel, uint32_t sampleRate);
};

}  // namespace tolv::codec
