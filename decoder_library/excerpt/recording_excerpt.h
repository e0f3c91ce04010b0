#pragma once
// What a decode reads of a recording on disk, in two passes over its samples: the first finds the loudest sample
// (and so where the excerpt lies), the second reads the excerpt alone. The memory taken is the excerpt's, whatever
// the recording's length; what is selected is what excerptBounds selects over the whole recording.
#include <cstdint>
#include <string>
#include <vector>

#include "excerpt/resample_excerpt.h"

namespace kestrum {

class WavStreamReader;

struct RecordingExcerpt {
    // Interleaved samples from the excerpt's first sample to the end of the last block the excerpt reads (or of
    // the recording), and the excerpt's bounds within them: the block loop over them reads what it would read
    // over the whole recording.
    std::vector<float> samples;
    ExcerptBounds bounds;
};

// Reads the excerpt of the recording that `reader` has open (channels and rate from its header). False, after
// printing "open file <path> failed.. (not enough memory for its samples: ...)", when the excerpt would not fit in
// the memory the process can still take while leaving `keepFree` bytes of it for the decode.
bool readRecordingExcerpt(WavStreamReader& reader, const std::string& path, uint64_t keepFree, RecordingExcerpt& out);

}  // namespace kestrum
