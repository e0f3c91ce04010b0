#pragma once
// The scene's source signals, rendered block by block at any sampling rate. The generated ones are a speaking
// voice, a plucked arpeggio, a drum loop and a bass line, all on one 120-beats-per-minute groove in A minor; each
// is deterministic, so two runs give the same recording. A recording given on the command line replaces one of
// them and plays in a loop.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace scene {

class SignalGenerator {
public:
    virtual ~SignalGenerator() = default;
    // Interleaved channels of every frame that render writes (the engine mixes them down to mono).
    virtual uint32_t channels() const { return 1; }
    // Writes the next `frames` frames: frames x channels() samples.
    virtual void render(float* out, size_t frames) = 0;
};

// A voice: a glottal pulse train with a falling intonation through three formant resonators that glide between
// vowels syllable by syllable, with hissed consonants and pauses between phrases.
std::unique_ptr<SignalGenerator> makeVoice(uint32_t rate);
// A plucked string (a damped delay-line loop) playing eighth-note arpeggios of the chords.
std::unique_ptr<SignalGenerator> makePluckedArpeggio(uint32_t rate);
// Kick, snare and hi-hat in a one-bar pattern.
std::unique_ptr<SignalGenerator> makeDrums(uint32_t rate);
// A low-passed sawtooth bass on the chords' roots.
std::unique_ptr<SignalGenerator> makeBass(uint32_t rate);
// Interleaved samples of `channels` channels, played from the start again whenever they run out.
std::unique_ptr<SignalGenerator> makeLoop(std::vector<float> samples, uint32_t channels);

}  // namespace scene
