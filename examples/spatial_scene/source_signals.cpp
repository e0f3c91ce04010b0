#include "source_signals.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace scene {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kBeatSeconds = 0.5;  // 120 beats per minute
constexpr double kBarSeconds = 4 * kBeatSeconds;

// The progression, one chord per bar: A minor, F major, C major, G major; three chord tones each (Hz).
constexpr double kChords[4][3] = {
    {220.00, 261.63, 329.63},
    {174.61, 220.00, 261.63},
    {261.63, 329.63, 392.00},
    {196.00, 246.94, 293.66},
};
constexpr double kRoots[4] = {55.00, 43.65, 65.41, 49.00};

int chordAt(double t) { return static_cast<int>(std::floor(t / kBarSeconds)) % 4; }

// A small deterministic noise source (a linear congruential generator), uniform in [-1, 1).
class Noise {
public:
    explicit Noise(uint32_t seed) : state_(seed) {}
    float next() {
        state_ = state_ * 1664525u + 1013904223u;
        return static_cast<float>(state_ >> 8) / 8388608.0f - 1.0f;
    }

private:
    uint32_t state_;
};

// A two-pole resonator, unity gain at its centre frequency.
class Resonator {
public:
    void tune(double freq, double bandwidth, double rate) {
        freq = std::min(freq, 0.45 * rate);
        const double r = std::exp(-kPi * bandwidth / rate);
        a1_ = 2.0 * r * std::cos(2.0 * kPi * freq / rate);
        a2_ = -r * r;
        gain_ = 1.0 - r;
    }
    double process(double x) {
        const double y = gain_ * x + a1_ * y1_ + a2_ * y2_;
        y2_ = y1_;
        y1_ = y;
        return y;
    }

private:
    double a1_ = 0.0, a2_ = 0.0, gain_ = 0.0, y1_ = 0.0, y2_ = 0.0;
};

// A generator computed one sample at a time from the time since it started.
class TimedGenerator : public SignalGenerator {
public:
    explicit TimedGenerator(uint32_t rate) : rate_(rate) {}

    void render(float* out, size_t frames) final {
        for (size_t i = 0; i < frames; ++i, ++n_)
            out[i] = static_cast<float>(sample(static_cast<double>(n_) / rate_));
    }

protected:
    virtual double sample(double seconds) = 0;

    uint32_t rate_;
    uint64_t n_ = 0;  // samples rendered so far
};

class Voice : public TimedGenerator {
public:
    using TimedGenerator::TimedGenerator;

private:
    static constexpr double kPhrase = 2.6;  // seconds of speech, then a pause
    static constexpr double kPause = 0.9;
    static constexpr double kSyllable = 0.21;  // seconds per syllable

    struct Vowel {
        double f1, f2, f3;
    };
    static constexpr Vowel kVowels[5] = {
        {730, 1090, 2440}, {530, 1840, 2480}, {270, 2290, 3010}, {570, 840, 2410}, {300, 870, 2240}};

    double sample(double t) override {
        const double inPhrase = std::fmod(t, kPhrase + kPause);
        const int syllableIndex = static_cast<int>(inPhrase / kSyllable);
        if (syllableIndex != syllable_) startSyllable(syllableIndex);

        // Formants glide towards the syllable's vowel over about 30 ms.
        const double glide = 1.0 - std::exp(-1.0 / (0.03 * rate_));
        for (int k = 0; k < 3; ++k) formant_[k] += glide * (target_[k] - formant_[k]);
        if (n_ % 32 == 0) {
            resonators_[0].tune(formant_[0], 80.0, rate_);
            resonators_[1].tune(formant_[1], 100.0, rate_);
            resonators_[2].tune(formant_[2], 140.0, rate_);
        }

        double voiced = 0.0, hiss = 0.0;
        if (inPhrase < kPhrase) {
            // Intonation: each phrase starts high and falls, with a small lift on stressed syllables.
            const double f0 = 175.0 - 55.0 * (inPhrase / kPhrase) + (stressed_ ? 12.0 : 0.0);
            phase_ += f0 / rate_;
            if (phase_ >= 1.0) phase_ -= 1.0;
            const double pulse = glottalPulse(phase_);
            const double excitation = pulse - lastPulse_;  // the glottal flow's derivative drives the tract
            lastPulse_ = pulse;
            const double tract = resonators_[0].process(excitation) + 0.6 * resonators_[1].process(excitation) +
                                 0.3 * resonators_[2].process(excitation);

            const double inSyllable = std::fmod(inPhrase, kSyllable) / kSyllable;
            const double consonantEnd = consonant_ ? 0.3 : 0.0;
            if (inSyllable < consonantEnd) {
                const double white = noise_.next();
                hiss = 0.12 * sibilance_.process(white - lastWhite_) * std::sin(kPi * inSyllable / consonantEnd);
                lastWhite_ = white;
            } else {
                const double x = (inSyllable - consonantEnd) / (1.0 - consonantEnd);
                voiced = 9.0 * tract * std::pow(std::sin(kPi * x), 0.6) * (stressed_ ? 1.0 : 0.75);
            }
        }
        return std::tanh(voiced + hiss) * 0.6;
    }

    static double glottalPulse(double phase) {
        if (phase < 0.4) return 0.5 * (1.0 - std::cos(kPi * phase / 0.4));
        if (phase < 0.56) return std::cos(0.5 * kPi * (phase - 0.4) / 0.16);
        return 0.0;
    }

    void startSyllable(int index) {
        syllable_ = index;
        const uint32_t draw = static_cast<uint32_t>(noise_.next() * 1e6f + 1e6f);
        const Vowel& v = kVowels[draw % 5];
        target_[0] = v.f1;
        target_[1] = v.f2;
        target_[2] = v.f3;
        consonant_ = (draw / 5) % 3 == 0;
        stressed_ = (draw / 15) % 4 == 0;
        sibilance_.tune(consonant_ && (draw / 60) % 2 ? 5500.0 : 3200.0, 1800.0, rate_);
    }

    int syllable_ = -1;
    double target_[3] = {730, 1090, 2440};
    double formant_[3] = {730, 1090, 2440};
    Resonator resonators_[3];
    Resonator sibilance_;
    bool consonant_ = false, stressed_ = false;
    double phase_ = 0.0, lastPulse_ = 0.0, lastWhite_ = 0.0;
    Noise noise_{12345};
};

class PluckedArpeggio : public TimedGenerator {
public:
    explicit PluckedArpeggio(uint32_t rate) : TimedGenerator(rate), line_(rate / 40 + 2, 0.0f) {}

private:
    double sample(double t) override {
        const int eighth = static_cast<int>(std::floor(t / (kBeatSeconds / 2)));
        if (eighth != lastEighth_) {
            lastEighth_ = eighth;
            pluck(noteFrequency(t, eighth));
        }
        // The loop: the two newest samples averaged and damped, a string's losses at high frequencies.
        const size_t read = (write_ + line_.size() - length_) % line_.size();
        const size_t before = (read + line_.size() - 1) % line_.size();
        const float y = 0.498f * (line_[read] + line_[before]);
        line_[write_] = y;
        write_ = (write_ + 1) % line_.size();
        return 0.8 * y;
    }

    static double noteFrequency(double t, int eighth) {
        static constexpr int kPattern[8] = {0, 1, 2, 3, 2, 1, 3, 1};  // 3 is the root an octave up
        const int step = kPattern[eighth % 8];
        const double* chord = kChords[chordAt(t)];
        return 2.0 * (step == 3 ? 2.0 * chord[0] : chord[step]);
    }

    void pluck(double freq) {
        length_ = std::clamp<size_t>(static_cast<size_t>(std::lround(rate_ / freq)), 2, line_.size() - 1);
        // A burst of noise, softened, fills one period of the loop: the string's attack.
        float last = 0.0f;
        for (size_t k = 0; k < length_; ++k) {
            const float white = noise_.next();
            last = 0.5f * (white + last);
            line_[(write_ + line_.size() - length_ + k) % line_.size()] = 0.6f * last;
        }
    }

    std::vector<float> line_;
    size_t write_ = 0;
    size_t length_ = 2;
    int lastEighth_ = -1;
    Noise noise_{777};
};

class Drums : public TimedGenerator {
public:
    using TimedGenerator::TimedGenerator;

private:
    double sample(double t) override {
        const int step = static_cast<int>(std::floor(t / (kBeatSeconds / 4))) % 16;  // sixteenth notes
        if (step != lastStep_) {
            lastStep_ = step;
            if (step == 0 || step == 8 || step == 10) {
                kickAge_ = 0.0;
                kickPhase_ = 0.0;
            }
            if (step == 4 || step == 12) snareAge_ = 0.0;
            if (step % 2 == 0) {
                hatAge_ = 0.0;
                hatDecay_ = step == 14 ? 14.0 : 70.0;  // the last hat of the bar rings open
            }
        }
        double y = 0.0;
        if (kickAge_ < 0.6) {
            const double freq = 45.0 + 95.0 * std::exp(-kickAge_ * 30.0);
            kickPhase_ += freq / rate_;
            y += 0.9 * std::exp(-kickAge_ * 8.0) * std::sin(2.0 * kPi * kickPhase_);
        }
        const double white = noise_.next();
        const double bright = white - lastWhite_;  // a first difference tilts the noise towards the highs
        lastWhite_ = white;
        if (snareAge_ < 0.4) {
            y += 0.35 * std::exp(-snareAge_ * 20.0) * (white + std::sin(2.0 * kPi * 185.0 * snareAge_));
        }
        if (hatAge_ < 0.5) y += 0.18 * std::exp(-hatAge_ * hatDecay_) * bright;
        const double dt = 1.0 / rate_;
        kickAge_ += dt;
        snareAge_ += dt;
        hatAge_ += dt;
        return 0.7 * std::tanh(y);
    }

    int lastStep_ = -1;
    double kickAge_ = 1.0, kickPhase_ = 0.0, snareAge_ = 1.0, hatAge_ = 1.0, hatDecay_ = 70.0;
    double lastWhite_ = 0.0;
    Noise noise_{4242};
};

class Bass : public TimedGenerator {
public:
    using TimedGenerator::TimedGenerator;

private:
    double sample(double t) override {
        const double eighthSeconds = kBeatSeconds / 2;
        const int eighth = static_cast<int>(std::floor(t / eighthSeconds));
        const double age = std::fmod(t, eighthSeconds);
        // Root on the beat, the octave on the off-beat of beats two and four.
        const bool octave = eighth % 4 == 3;
        const double freq = kRoots[chordAt(t)] * (octave ? 4.0 : 2.0);
        const double inc = freq / rate_;
        phase_ += inc;
        if (phase_ >= 1.0) phase_ -= 1.0;
        // A sawtooth with its discontinuity smoothed over one sample on each side (no audible aliasing).
        const double saw = 2.0 * phase_ - 1.0 - polyBlep(phase_, inc);
        // A low-pass whose cut-off opens at each note and closes as it decays.
        const double cutoff = 250.0 + 900.0 * std::exp(-age * 12.0);
        const double a = 1.0 - std::exp(-2.0 * kPi * cutoff / rate_);
        low1_ += a * (saw - low1_);
        low2_ += a * (low1_ - low2_);
        const double env = std::min(1.0, age * 200.0) * std::exp(-age * 3.0);
        return 0.55 * env * low2_;
    }

    static double polyBlep(double phase, double inc) {
        if (phase < inc) {
            const double x = phase / inc;
            return x + x - x * x - 1.0;
        }
        if (phase > 1.0 - inc) {
            const double x = (phase - 1.0) / inc;
            return x * x + x + x + 1.0;
        }
        return 0.0;
    }

    double phase_ = 0.0, low1_ = 0.0, low2_ = 0.0;
};

class Loop : public SignalGenerator {
public:
    Loop(std::vector<float> samples, uint32_t channels) : samples_(std::move(samples)), channels_(channels) {}

    uint32_t channels() const override { return channels_; }

    void render(float* out, size_t frames) override {
        const size_t wanted = frames * channels_;
        for (size_t i = 0; i < wanted; ++i) {
            if (samples_.empty()) {
                out[i] = 0.0f;
                continue;
            }
            out[i] = samples_[position_];
            position_ = (position_ + 1) % samples_.size();
        }
    }

private:
    std::vector<float> samples_;
    uint32_t channels_;
    size_t position_ = 0;
};

}  // namespace

std::unique_ptr<SignalGenerator> makeVoice(uint32_t rate) { return std::make_unique<Voice>(rate); }
std::unique_ptr<SignalGenerator> makePluckedArpeggio(uint32_t rate) {
    return std::make_unique<PluckedArpeggio>(rate);
}
std::unique_ptr<SignalGenerator> makeDrums(uint32_t rate) { return std::make_unique<Drums>(rate); }
std::unique_ptr<SignalGenerator> makeBass(uint32_t rate) { return std::make_unique<Bass>(rate); }

std::unique_ptr<SignalGenerator> makeLoop(std::vector<float> samples, uint32_t channels) {
    // A recording that does not end on a whole frame loses its last partial frame, so channels stay in step.
    samples.resize(samples.size() - samples.size() % std::max<uint32_t>(channels, 1));
    return std::make_unique<Loop>(std::move(samples), std::max<uint32_t>(channels, 1));
}

}  // namespace scene
