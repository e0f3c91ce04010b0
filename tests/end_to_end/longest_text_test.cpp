// The longest text the engine writes at a rate is found in its recordings wherever the decoder's excerpt falls in
// the message: rendered through the engine's public interface from programme that pauses, saved as 16-bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "decoder_library/test_files.h"
#include "moving_scene.h"

namespace zentaro::e2e {
namespace {

// Voice-like programme: syllables of a buzzing tone (a dozen partials on a gliding pitch) with breath noise, four
// to the second, in phrases of irregular length with pauses of irregular length between them (a regular pattern
// could fall in step with the message), and one syllable louder than the rest at `loudAt` seconds, where the
// decoder's excerpt is centred.
std::vector<float> syllablesWithPauses(size_t n, uint32_t rate, double loudAt) {
    constexpr double kSyllable = 0.25;
    constexpr int kPhrase[] = {7, 10, 5, 9, 6, 11, 8};         // syllables
    constexpr double kPause[] = {0.4, 0.7, 0.5, 0.9, 0.3, 0.6};  // seconds
    std::vector<float> out(n, 0.0f);
    double phase = 0.0, phraseStart = 0.0;
    size_t phrase = 0;
    uint32_t state = 1;
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double spoken = kPhrase[phrase % 7] * kSyllable;
        if (t >= phraseStart + spoken + kPause[phrase % 6]) {
            phraseStart += spoken + kPause[phrase % 6];
            ++phrase;
        }
        state = state * 1664525u + 1013904223u;
        const double breath = static_cast<double>(state >> 8) / 16777216.0 - 0.5;
        const double inPhrase = t - phraseStart;
        if (inPhrase >= kPhrase[phrase % 7] * kSyllable) continue;  // the pause
        const double s = std::fmod(inPhrase, kSyllable) / kSyllable;
        const double pitch = 140.0 + 40.0 * std::sin(2.0 * M_PI * 0.7 * t);
        phase += 2.0 * M_PI * pitch / rate;
        double v = 0.0;
        for (int k = 1; k <= 12 && k * pitch < 0.45 * rate; ++k) v += std::sin(k * phase) / k;
        const double envelope = std::sin(M_PI * s) * std::sin(M_PI * s);
        const double gain = std::fabs(t - loudAt) < kSyllable / 2 ? 0.09 : 0.06;
        out[i] = static_cast<float>(gain * envelope * (0.6 * v + breath));
    }
    return out;
}

std::string randomText(size_t length, std::mt19937& rng) {
    static constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string text(length, '0');
    for (char& c : text) c = kAlphabet[rng() % 36];
    return text;
}

// Samples per watermark frame (one chip) at the rates tested.
uint32_t chipSamples(uint32_t rate) { return rate == 8000 ? 32 : rate == 16000 ? 64 : 256; }

class LongestText : public testing::TestWithParam<uint32_t> {};

TEST_P(LongestText, RandomTextsOfTheLongestLengthAreFoundWhereverTheExcerptFallsInTheMessage) {
    const uint32_t rate = GetParam();
    const uint32_t longest = tavonuma::longestWatermarkText(rate);
    ASSERT_GT(longest, 0u);
    // A round of the message: one copy written with each method.
    const size_t round = 2 * 35 * static_cast<size_t>(longest) * chipSamples(rate);
    const auto programme = syllablesWithPauses(static_cast<size_t>(12.5 * rate), rate, 6.1);
    std::mt19937 rng(rate);
    kestrum::test::TempDir dir;
    for (size_t k = 0; k < 3; ++k) {
        const std::string text = randomText(longest, rng);
        // Silence first shifts the excerpt against the message by a third of a round each time (the writer's
        // chips run on through frames it leaves unmarked).
        std::vector<float> signal(k * round / 3 + static_cast<size_t>(rate) / 7, 0.0f);
        signal.insert(signal.end(), programme.begin(), programme.end());
        Host host(rate, 1024);
        ASSERT_TRUE(host.ok());
        tavonuma::ListenerProp lp;
        lp.watermarkEnable = 1;
        lp.watermarkString = text;
        host.listener().setParam(-1, &lp);
        host.addSource(signal, -0.8f, 0.0f, 1.2f);
        const auto out = host.render(signal.size() / 1024);
        const std::string path = dir.file("take" + std::to_string(k) + ".wav");
        kestrum::test::writeBytes(path, kestrum::test::pcm16WavFromFloat(out, 2, rate));
        EXPECT_EQ(decode(text, path), KESTRUM_DETECTED) << text << " after " << k << " thirds of a round";
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, LongestText, testing::Values(8000u, 16000u, 44100u, 48000u),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                             return std::to_string(info.param) + "Hz";
                         });

}  // namespace
}  // namespace zentaro::e2e
