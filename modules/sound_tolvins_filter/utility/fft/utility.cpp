/*
 * Implements the exported helpers as plain functions with two stateful pieces. The first is the
 * process-wide kDelayBuffer, which addLatencyToBuffer writes and then reads around a circular
 * index. The second is a biquad_cfg, whose coefficients initShelveParam sets and whose state
 * shelveProcess advances from one block to the next. Most functions return quietly on null
 * pointers or non-positive lengths, and the four block operations that return int always return 0.
 */
#include "utility/fft/utility.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

float floatAbs(float in) { return in < 0 ? 0 - in : in; }

extern "C" {

DelayBuffer kDelayBuffer;

// % keeps the sign of index: -3 with a length of 10 stays -3 and then becomes 7.
int circIndex(int index, int totalLen) {
    if (totalLen <= 0) return 0;
    index %= totalLen;
    return index < 0 ? index + totalLen : index;
}

float arrayMax(float* in, int length) {
    float best = 0.0f;
    if (!in) return best;
    for (int i = 0; i < length; ++i) {
        const float a = floatAbs(in[i]);
        if (a > best) best = a;
    }
    return best;
}

// in * 0.05 is in / 20, computed in double: -6 dB gives about 0.501.
float db2mag(float in) { return static_cast<float>(std::pow(10.0, static_cast<double>(in) * 0.05)); }

float mag2db(float in) { return static_cast<float>(20.0 * std::log10(static_cast<double>(in))); }

int bitCount(unsigned int n) { return std::popcount(n); }

// mod(17, 5) is 17 - 3 x 5 = 2; a negative divisor below a positive dividend comes back unchanged,
// so mod(-3, 5) is -3.
int mod(int divisor, int dividend) {
    if (divisor < dividend || dividend == 0) return divisor;
    return divisor - (divisor / dividend) * dividend;
}

void addLatencyToBufferInit(void) { std::memset(&kDelayBuffer, 0, sizeof kDelayBuffer); }

void addLatencyToBuffer(float* buffer, int channelNum, int samplingRate, float latency, int bufferLen) {
    constexpr int size = DELAY_BUFFER_SIZE;
    if (!buffer || bufferLen <= 0 || bufferLen > size) return;
    // The delay in interleaved values, kept within what the line holds beside the block.
    const float wanted = latency * 0.001f * static_cast<float>(samplingRate) * static_cast<float>(channelNum);
    // 10 ms at 48000 Hz in stereo wants 960 values, and a 1024-value block allows at most 175376.
    // Fractions are cut off, and a negative or NaN latency gives no delay.
    const int maxDelay = size - bufferLen;
    int delay = 0;
    if (wanted >= static_cast<float>(maxDelay)) {
        delay = maxDelay;
    } else if (wanted > 0.0f) {
        delay = static_cast<int>(wanted);
    }

    DelayBuffer& line = kDelayBuffer;
    // inPtr is public state, so it is folded into range before use; outPtr then starts `delay`
    // values behind the block's first position.
    line.inPtr = circIndex(line.inPtr, size);
    line.outPtr = circIndex(line.inPtr - delay, size);

    // The block is written before it is read back. The clamp keeps the read span from starting
    // inside the new values, so each value read is the one written `delay` places earlier, and a
    // delay of 0 returns the block unchanged.
    const int firstIn = std::min(bufferLen, size - line.inPtr);
    std::memcpy(line.buffer + line.inPtr, buffer, sizeof(float) * static_cast<size_t>(firstIn));
    std::memcpy(line.buffer, buffer + firstIn, sizeof(float) * static_cast<size_t>(bufferLen - firstIn));
    line.inPtr = circIndex(line.inPtr + bufferLen, size);

    const int firstOut = std::min(bufferLen, size - line.outPtr);
    std::memcpy(buffer, line.buffer + line.outPtr, sizeof(float) * static_cast<size_t>(firstOut));
    std::memcpy(buffer + firstOut, line.buffer, sizeof(float) * static_cast<size_t>(bufferLen - firstOut));
}

long getFileSize(char* filename) {
    struct stat info;
    if (!filename || stat(filename, &info) != 0) {
        std::perror("Failed to read file status");
        return -1;
    }
    return static_cast<long>(info.st_size);
}

void initShelveParam(biquad_cfg* cfg, float G, int fc, int fs, float Q) {
    if (!cfg) return;
    // Starting from a pass-through filter with cleared state means every early return leaves b0 =
    // 1 and all else 0.
    std::memset(cfg, 0, sizeof *cfg);
    cfg->a[0] = 1.0f;
    cfg->b[0] = 1.0f;
    const bool usable = fs > 0 && std::isfinite(Q) && Q > 0.0f && std::isfinite(G);
    if (!usable || G == 0.0f) return;

    constexpr double pi = 3.14159265358979;
    // This is a bilinear low shelf with K = tan(pi fc / fs), and V is never below 1; the cut
    // branch is the boost filter with numerator and denominator swapped. At 0 Hz the boost gives
    // (b0 + b1 + b2) / (1 + a1 + a2) = 4VK² / 4K² = V, and at half the sampling rate both sums are
    // 4/D, giving 1. G = -6 therefore gives 1/V, about 0.501, at 0 Hz.
    const double K = std::tan(static_cast<double>(fc) * pi / static_cast<double>(fs));
    const double V0 = std::pow(10.0, static_cast<double>(G) / 20.0);
    const double V = V0 >= 1.0 ? V0 : 1.0 / V0;
    const double q = static_cast<double>(1.0f / Q);
    const double K2 = K * K;
    const double sqrtV = std::sqrt(V);
    double b0, b1, b2, a1, a2;
    if (G > 0.0f) {
        const double D = 1.0 + K * q + K2;
        b0 = (1.0 + sqrtV * K * q + V * K2) / D;
        b1 = 2.0 * (V * K2 - 1.0) / D;
        b2 = (1.0 - sqrtV * K * q + V * K2) / D;
        a1 = 2.0 * (K2 - 1.0) / D;
        a2 = (1.0 - K * q + K2) / D;
    } else {
        const double D = 1.0 + sqrtV * K * q + V * K2;
        b0 = (1.0 + K * q + K2) / D;
        b1 = 2.0 * (K2 - 1.0) / D;
        b2 = (1.0 - K * q + K2) / D;
        a1 = 2.0 * (V * K2 - 1.0) / D;
        a2 = (1.0 - sqrtV * K * q + V * K2) / D;
    }
    cfg->b[0] = static_cast<float>(b0);
    cfg->b[1] = static_cast<float>(b1);
    cfg->b[2] = static_cast<float>(b2);
    cfg->a[1] = static_cast<float>(a1);
    cfg->a[2] = static_cast<float>(a2);
}

void shelveParamCopy(biquad_cfg* dist, biquad_cfg* source) {
    // Copies coefficients and state alike; a self-copy is skipped because memcpy must not get
    // overlapping areas.
    if (!dist || !source || dist == source) return;
    std::memcpy(dist, source, sizeof *dist);
}

void shelveProcess(biquad_cfg* cfg, float* input, int length) {
    if (!cfg || !input) return;
    for (int i = 0; i < length; ++i) {
        const float in = input[i];
        // y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2, after which the older slots shift before the
        // newer ones are overwritten.
        const float out = cfg->b[0] * in + cfg->b[1] * cfg->x[0] + cfg->b[2] * cfg->x[1] - cfg->a[1] * cfg->y[0] -
                          cfg->a[2] * cfg->y[1];
        cfg->x[1] = cfg->x[0];
        cfg->x[0] = in;
        cfg->y[1] = cfg->y[0];
        cfg->y[0] = out;
        input[i] = out;
    }
}

float rmsDB(float* input, int length) {
    float energy = 0.0f;
    if (input) {
        for (int i = 0; i < length; ++i) energy += input[i] * input[i];
    }
    // An energy floor of 1e-7 is a magnitude of about 3.16e-4, which is -70 dB. Four samples of
    // 0.5 give energy 1 and 0 dB.
    energy = std::max(energy, 1.0e-7f);
    return static_cast<float>(20.0 * std::log10(static_cast<double>(std::sqrt(energy))));
}

int convolution(float* in, float* in2, float* out, int inLen, int inLen2, int outLen) {
    if (!out || inLen < 0 || inLen2 < 0) return 0;
    const int64_t full = static_cast<int64_t>(inLen) + inLen2 - 1;
    // Two empty inputs make full -1, which is clamped to 0. The first n values of out are zeroed
    // even when an input is null; values past n are left as they are.
    const int n = static_cast<int>(std::clamp<int64_t>(full, 0, std::max(outLen, 0)));
    std::fill(out, out + n, 0.0f);
    if (!in || !in2) return 0;
    for (int i = 0; i < n; ++i) {
        // Terms in[k] * in2[i - k] with both indices inside their signals.
        const int kFirst = std::max(0, i - (inLen2 - 1));
        // With inLen 3, inLen2 2 and i 3, k runs from 2 to 2 only, giving in[2] x in2[1].
        const int kLast = std::min(i, inLen - 1);
        float sum = 0.0f;
        for (int k = kFirst; k <= kLast; ++k) sum += in[k] * in2[i - k];
        out[i] = sum;
    }
    return 0;
}

int downmixToMono(float* inBuffer, float* outBuffer, int channels, int blockLen) {
    if (!inBuffer || !outBuffer || channels < 1 || blockLen <= 0) return 0;
    if (channels == 1) {
        std::memmove(outBuffer, inBuffer, sizeof(float) * static_cast<size_t>(blockLen));
        return 0;
    }
    const float scale = 1.0f / static_cast<float>(channels);
    // out[i] lands at or below the start of frame i, which is already read, so in and out may be
    // the same array.
    for (int i = 0; i < blockLen; ++i) {
        float sum = 0.0f;
        for (int c = 0; c < channels; ++c) sum += inBuffer[static_cast<size_t>(i) * channels + c];
        outBuffer[i] = sum * scale;
    }
    return 0;
}

int crossfade(float* inBuffer1, float* inBuffer2, float* outBuffer, int channelNum, int length) {
    if (!inBuffer1 || !inBuffer2 || !outBuffer || channelNum <= 0 || length <= 0) return 0;
    // Length 5 gives g = 0, 0.25, 0.5, 0.75 and 1; a single frame takes inBuffer2 alone.
    const float step = length > 1 ? 1.0f / static_cast<float>(length - 1) : 0.0f;
    float g = 0.0f;
    for (int i = 0; i < length; ++i) {
        for (int c = 0; c < channelNum; ++c) {
            const size_t k = static_cast<size_t>(i) * channelNum + c;
            outBuffer[k] = inBuffer2[k] + g * (inBuffer1[k] - inBuffer2[k]);
        }
        g += step;
    }
    return 0;
}

int fade(float* data, unsigned int channelNum, float orignial, float target, unsigned int length) {
    if (!data || length == 0) return 0;
    // A one-frame fade has no room for a ramp: it applies the start gain.
    const float step = length > 1 ? (target - orignial) / static_cast<float>(length - 1) : 0.0f;
    for (unsigned int i = 0; i < length; ++i) {
        // Going from 1 to 0 over 3 frames gives the gains 1, 0.5 and 0; a channelNum of 0 scales
        // nothing.
        const float gain = step * static_cast<float>(i) + orignial;
        for (unsigned int c = 0; c < channelNum; ++c) data[static_cast<size_t>(i) * channelNum + c] *= gain;
    }
    return 0;
}

float** callocDoubleArr(const int row, const int col) {
    if (row < 0 || col < 0) return nullptr;
    const size_t rows = static_cast<size_t>(row);
    const size_t cols = static_cast<size_t>(col);
    constexpr size_t maxSize = std::numeric_limits<size_t>::max();
    // Each size is checked against the size_t maximum before it is formed: first the float count,
    // then the row pointers plus the floats.
    if (cols != 0 && rows > maxSize / cols) return nullptr;
    const size_t floats = rows * cols;
    if (rows > maxSize / sizeof(float*) || floats > (maxSize - rows * sizeof(float*)) / sizeof(float)) return nullptr;
    const size_t bytes = rows * sizeof(float*) + floats * sizeof(float);
    // calloc zeroes the floats and is asked for at least one byte, even for 0 x 0. With zero
    // columns every row pointer points at the same place.
    void* block = std::calloc(1, std::max<size_t>(bytes, 1));
    if (!block) return nullptr;
    auto** table = static_cast<float**>(block);
    float* data = reinterpret_cast<float*>(table + rows);
    for (size_t r = 0; r < rows; ++r) table[r] = data + r * cols;
    return table;
}

void freeDoubleArr(float*** arr) {
    if (!arr || !*arr) return;
    // One free releases the row pointers and the floats together, since they share one block.
    std::free(*arr);
    *arr = nullptr;
}

void freeArr(float** arr) {
    if (!arr || !*arr) return;
    std::free(*arr);
    *arr = nullptr;
}

}  // extern "C"
