#pragma once
// The body of the library's exported entry: checks the inputs, reads the recording and tries the candidate rates.
namespace kestrum {

enum DecodeResult : int {
    kNotDetected = 0,
    kDetected = 1,
    kCannotOpen = 2,
    kBothEmpty = 3,
    kTextEmpty = 4,
    kPathEmpty = 5,
    kInvalidCharacter = 6,
};

// Only the first blank-separated word of the text counts (upper-cased; it must then hold only 0-9 and A-Z) and
// only the first line of the path. Writes a trace line per rate tried and the result line to standard output and,
// for codes 0 and 1 only, the call's wall-clock seconds (a steady clock; the reading of the file included) to
// `decodeSeconds`. A text longer than tolv::util::wm::MAX_WATERMARK_TEXT_LEN is
// answered at once with 0 and a line saying why. The candidate rates are tried on worker threads that the call
// starts and joins; the trace and the verdict are those of trying them one after another. Null strings count as empty; a null
// `decodeSeconds` is not written. Returns a code from 0 to 6 and never throws: an unexpected failure is code 2,
// with a line saying why.
int decodeEntry(const char* watermark, const char* audioPath, float* decodeSeconds) noexcept;

}  // namespace kestrum
