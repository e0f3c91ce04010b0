#pragma once
// One trial of the watermark sweep: a mono programme rendered through the engine's public interface with the
// listener's text, as a host would, long enough that the decoder's ten-second excerpt around the loudest sample
// lies wholly inside the render.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace wmsweep {

struct RenderRequest {
    uint32_t rate = 48000;
    uint32_t frameLen = 1024;
    std::string text;  // empty: the watermark stays off
    const std::vector<float>* material = nullptr;  // mono at `rate`, looped
    size_t materialOffset = 0;                     // where the render starts in the material
    float azimuthDeg = 0.0f;                       // of the source, 0 ahead, 90 on the left
    float distance = 1.5f;
    float gainDb = 0.0f;  // of the source
    // A lead-in of the material played 6 dB down: the loudest sample, and so the decoder's excerpt, then lies in
    // what follows, at least leadFrames - 5 s into the message, which shifts where the excerpt falls in it.
    size_t leadFrames = 0;
};

struct Render {
    std::vector<float> stereo;  // interleaved
    size_t excerptStartFrame = 0;  // where the decoder's excerpt starts (frames)
};

// Renders `blocks` blocks, or with 0 until the output holds at least 5.4 s after its loudest sample and 10.5 s after
// the lead-in (at most 60 s more). Empty when the engine refuses the rate or the frame length.
Render renderTrial(const RenderRequest& request, size_t blocks = 0);

// The source gain (dB) that brings the engine's output of the whole material, from the request's place, to peaks of
// `peakDb` dBFS: measured on a render at -20 dB, where the output is far from full scale.
float gainForPeak(RenderRequest request, float peakDb);

// Where the decoder's excerpt starts in interleaved stereo (frames): five seconds before the largest sample, on a
// frame boundary (a right-channel peak counts from the next frame), or at 0.
size_t excerptStartFrame(const std::vector<float>& stereo, uint32_t rate);

// Interleaved stereo marked with `text` by the engine's watermark writer, fed in blocks of `frameLen` frames as
// the engine's last stage feeds it: how a text the engine refuses would sound.
std::vector<float> markAsTheEngine(const std::vector<float>& stereo, uint32_t rate, uint32_t frameLen,
                                   const std::string& text);

// A text of `length` characters drawn from 0-9 and A-Z.
std::string randomText(size_t length, std::mt19937_64& rng);

}  // namespace wmsweep
