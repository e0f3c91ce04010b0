#include "excerpt/recording_excerpt.h"

#include <algorithm>
#include <new>

#include "platform/memory_budget.h"
#include "utility/watermark/watermark_format.h"
#include "wav/wav_stream_reader.h"

namespace kestrum {
namespace {

// The first pass: the index of the largest sample (the first of equal maxima; 0 for no samples) and the count of
// samples the file holds now.
void findLoudest(WavStreamReader& reader, uint64_t& loudest, uint64_t& total) {
    std::vector<float> batch;
    loudest = 0;
    total = 0;
    float largest = 0.0f;
    reader.seekSample(0);
    for (reader.nextBatch(batch); !batch.empty(); reader.nextBatch(batch)) {
        for (size_t i = 0; i < batch.size(); ++i) {
            if (total + i == 0 || batch[i] > largest) {
                largest = batch[i];
                loudest = total + i;
            }
        }
        total += batch.size();
    }
}

}  // namespace

bool readRecordingExcerpt(WavStreamReader& reader, const std::string& path, uint64_t keepFree, RecordingExcerpt& out) {
    const uint64_t ch = std::max<uint64_t>(reader.header().channels, 1);
    const uint64_t rate = reader.header().sampleRate;
    // The block loop reads blocks from the excerpt's start while a block starts at or before its end: so many
    // whole blocks, the last one possibly cut by the end of the recording.
    const uint64_t blockSamples = tolv::util::wm::READER_BLOCK_FRAMES * ch;
    const uint64_t blocks = tolv::util::wm::READER_EXCERPT_SECONDS * rate * ch / blockSamples + 1;

    // Refused before the file is read when even the longest excerpt cannot fit.
    const uint64_t most = std::min(reader.sampleCount(), blocks * blockSamples);
    const std::string refusal = std::string(describe(WavParseResult::NotEnoughMemory)) + ": ";
    if (const auto shortfall = platform::memoryShortfall(most * sizeof(float), keepFree)) {
        printOpenFailure(path, refusal + *shortfall);
        return false;
    }

    uint64_t loudest = 0, total = 0;
    findLoudest(reader, loudest, total);
    const ExcerptBounds whole = excerptBoundsAt(loudest, ch, rate);
    const uint64_t first = std::min(whole.start, total);
    const uint64_t count = std::min(total - first, blocks * blockSamples);
    out.samples.clear();
    try {
        out.samples.reserve(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        printOpenFailure(path, refusal + "they need " + std::to_string(platform::mebibytes(count * sizeof(float))) +
                                   " MiB");
        return false;
    }
    // The second pass: the excerpt alone (a file that shrank in between gives what it still holds).
    std::vector<float> batch;
    reader.seekSample(first);
    while (out.samples.size() < count) {
        reader.nextBatch(batch, static_cast<size_t>(std::min<uint64_t>(count - out.samples.size(),
                                                                       WavStreamReader::kBatchSamples)));
        if (batch.empty()) break;
        out.samples.insert(out.samples.end(), batch.begin(), batch.end());
    }
    out.bounds.start = whole.start - first;
    out.bounds.end = whole.end - first;
    return true;
}

}  // namespace kestrum
