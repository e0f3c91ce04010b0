#include "excerpt/resample_excerpt.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "resampler/dsp_resampler.h"
#include "utility/watermark/watermark_format.h"
#include "wav/wav_file_io.h"

namespace kestrum {
namespace {

constexpr uint64_t kExcerptSeconds = tolv::util::wm::READER_EXCERPT_SECONDS;
constexpr uint64_t kLeadSeconds = kExcerptSeconds / 2;
constexpr size_t kBlockFrames = tolv::util::wm::READER_BLOCK_FRAMES;

// kBlockFrames doubles on a 64-byte boundary, for the resampler's vector kernels.
class AlignedBlock {
public:
    AlignedBlock() : data_(static_cast<double*>(std::aligned_alloc(64, kBlockFrames * sizeof(double)))) {
        if (data_ == nullptr) throw std::bad_alloc();
    }
    ~AlignedBlock() { std::free(data_); }
    AlignedBlock(const AlignedBlock&) = delete;
    AlignedBlock& operator=(const AlignedBlock&) = delete;
    double* data() { return data_; }

private:
    double* data_;
};

}  // namespace

ExcerptBounds excerptBounds(const std::vector<float>& samples, uint64_t ch, uint64_t rate) {
    size_t idx = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        if (samples[i] > samples[idx]) idx = i;
    }
    return excerptBoundsAt(idx, ch, rate);
}

ExcerptBounds excerptBoundsAt(uint64_t idx, uint64_t ch, uint64_t rate) {
    const uint64_t half = kLeadSeconds * rate * ch;
    const uint64_t len = kExcerptSeconds * rate * ch;
    // idx + (idx mod ch) places a stereo peak of the right channel on the next frame; the start is then rounded
    // down to a frame boundary so that, with any channel count, every channel keeps its place.
    const uint64_t anchor = idx + idx % ch;
    ExcerptBounds b;
    if (anchor >= half) {
        b.start = anchor - half;
        b.start -= b.start % ch;
        b.end = b.start + len;
    } else {
        b.end = len;
    }
    return b;
}

size_t resampleExcerpt(const std::vector<float>& samples, size_t ch, uint32_t sourceRate, const ExcerptBounds& bounds,
                       uint32_t targetRate, std::vector<float>& mono, const std::atomic<bool>* cancel) {
    size_t position = static_cast<size_t>(bounds.start);
    // Without one whole frame there is nothing to resample, and no resampler needs building.
    if (ch == 0 || samples.size() < ch) return position;

    std::vector<std::unique_ptr<AlignedBlock>> inputs;
    std::vector<std::unique_ptr<rsmp::DspResampler16>> resamplers;
    for (size_t c = 0; c < ch; ++c) {
        inputs.push_back(std::make_unique<AlignedBlock>());
        resamplers.push_back(std::make_unique<rsmp::DspResampler16>(
            static_cast<double>(sourceRate), static_cast<double>(targetRate), static_cast<int>(kBlockFrames)));
    }
    std::vector<double*> outputs(ch, nullptr);
    const size_t blockSamples = kBlockFrames * ch;
    // Whole blocks while a block starts at or before the end (the last block of the recording may be short).
    while (position < samples.size() && position / ch * ch <= bounds.end) {
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) break;
        const size_t available = std::min(blockSamples, samples.size() - position);
        const size_t n = available / ch;  // a trailing incomplete frame is dropped
        const float* block = samples.data() + position;
        position += blockSamples;
        int count = 0;
        for (size_t c = 0; c < ch; ++c) {
            double* in = inputs[c]->data();
            for (size_t i = 0; i < n; ++i) in[i] = static_cast<double>(block[i * ch + c]);
            outputs[c] = in;
            count = resamplers[c]->process(in, static_cast<int>(n), outputs[c]);
        }
        if (count <= 0) continue;  // still filling
        // The mean of the channels, summed in channel order in single precision (all resamplers are alike and
        // fed alike: the last channel's count holds for all).
        const float divisor = static_cast<float>(ch);
        for (int i = 0; i < count; ++i) {
            float sum = 0.0f;
            for (size_t c = 0; c < ch; ++c) sum += static_cast<float>(outputs[c][i]);
            mono.push_back(sum / divisor);
        }
    }
    // Resamplers go before their input buffers.
    resamplers.clear();
    inputs.clear();
    return position;
}

void resampleExcerpt(WavFileIO& source, WavFileIO& target, uint32_t targetRate) {
    const size_t ch = source.getChannels();
    const uint32_t sourceRate = static_cast<uint32_t>(source.getSampleRate());
    const std::vector<float>& samples = source.getSamples();
    if (ch > 0 && samples.size() >= ch) {
        const ExcerptBounds bounds = excerptBounds(samples, ch, sourceRate);
        source.setPosition(resampleExcerpt(samples, ch, sourceRate, bounds, targetRate, target.getSamples(), nullptr));
    }
    target.setFormat({targetRate, 16, 1});
    target.setChannels(1);
    target.setSampleRate(targetRate);
}

}  // namespace kestrum
