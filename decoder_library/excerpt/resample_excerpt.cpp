#include "excerpt/resample_excerpt.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "resampler/dsp_resampler.h"
#include "wav/sample_layout.h"
#include "wav/wav_file_io.h"

namespace kestrum {
namespace {

constexpr uint64_t kLeadSeconds = 5;
constexpr uint64_t kExcerptSeconds = 10;

// 1024 doubles on a 64-byte boundary, for the resampler's vector kernels.
class AlignedBlock {
public:
    static constexpr size_t kLength = 1024;
    AlignedBlock() : data_(static_cast<double*>(std::aligned_alloc(64, kLength * sizeof(double)))) {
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

void resampleExcerpt(WavFileIO& source, WavFileIO& target, uint32_t targetRate) {
    const size_t ch = source.getChannels();
    const uint32_t sourceRate = static_cast<uint32_t>(source.getSampleRate());
    const std::vector<float>& samples = source.getSamples();

    // Without one whole frame there is nothing to resample, and no resampler needs building.
    if (samples.size() >= ch && ch > 0) {
        const ExcerptBounds bounds = excerptBounds(samples, ch, sourceRate);
        if (bounds.start > 0) source.setPosition(static_cast<size_t>(bounds.start));

        std::vector<std::unique_ptr<AlignedBlock>> inputs;
        std::vector<std::unique_ptr<rsmp::DspResampler16>> resamplers;
        for (size_t c = 0; c < ch; ++c) {
            inputs.push_back(std::make_unique<AlignedBlock>());
            resamplers.push_back(std::make_unique<rsmp::DspResampler16>(
                static_cast<double>(sourceRate), static_cast<double>(targetRate), static_cast<int>(AlignedBlock::kLength)));
        }
        std::vector<double*> outputs(ch, nullptr);
        std::vector<std::vector<float>> converted(ch);
        while (source.hasData() && source.getFramePosition() * ch <= bounds.end) {
            const std::vector<std::vector<float>> channels = deinterleave(source.readBlock(), ch);
            const size_t n = channels.front().size();
            int count = 0;
            for (size_t c = 0; c < ch; ++c) {
                double* in = inputs[c]->data();
                for (size_t i = 0; i < n; ++i) in[i] = static_cast<double>(channels[c][i]);
                outputs[c] = in;
                count = resamplers[c]->process(in, static_cast<int>(n), outputs[c]);
            }
            if (count <= 0) continue;  // still filling
            for (size_t c = 0; c < ch; ++c) {
                converted[c].resize(static_cast<size_t>(count));
                for (size_t i = 0; i < converted[c].size(); ++i) converted[c][i] = static_cast<float>(outputs[c][i]);
            }
            target.appendSamples(downmixToMono(interleave(converted), ch));
        }
        // Resamplers go before their input buffers.
        resamplers.clear();
        inputs.clear();
    }
    target.setFormat({targetRate, 16, 1});
    target.setChannels(1);
    target.setSampleRate(targetRate);
}

}  // namespace kestrum
