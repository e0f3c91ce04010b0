#pragma once
// Small DSP helpers of the library's exported toolbox: index arithmetic, decibel conversion, a process-wide latency
// line, a low-frequency shelving filter, block operations on interleaved audio and two-dimensional float arrays.
// Interleaved blocks hold sample i of channel c at i * channels + c; lengths count frames unless stated.
// All functions but floatAbs have C linkage. None of them throws. They belong to what the engine's shared library
// offers, so they stay visible when the rest of the library is built hidden.
#pragma GCC visibility push(default)

#ifdef __cplusplus
extern "C" {
#endif

#define DELAY_BUFFER_SIZE 176400

typedef struct _DelayBuffer {
    float buffer[DELAY_BUFFER_SIZE];  // circular line of interleaved samples
    int inPtr;                        // next write position
    int outPtr;                       // read position of the last call
} DelayBuffer;

// The one latency line of the process (zero at load). It serves one stream at a time and is not thread-safe.
extern DelayBuffer kDelayBuffer;

// A second-order filter in direct form I. a[0] is always 1 and unused; x and y hold the last two inputs and
// outputs, the most recent first.
typedef struct {
    float a[3];
    float b[3];
    float x[2];
    float y[2];
} biquad_cfg;

// `index` wrapped into 0 .. totalLen - 1; 0 when totalLen is not positive.
int circIndex(int index, int totalLen);
// Largest absolute value of `length` floats (0 for none); a NaN never replaces the running maximum.
float arrayMax(float* in, int length);
// 10 ^ (in / 20).
float db2mag(float in);
// 20 log10(in): 0 gives -infinity.
float mag2db(float in);
int bitCount(unsigned int n);
// divisor when it is smaller than the dividend or the dividend is 0; the truncated remainder otherwise.
int mod(int divisor, int dividend);

// Clears the latency line.
void addLatencyToBufferInit(void);
// Delays one block of `bufferLen` interleaved values in place by `latency` milliseconds through the latency line.
// The delay is clamped to what the line can hold beside the block; a block longer than the line is left alone.
void addLatencyToBuffer(float* buffer, int channelNum, int samplingRate, float latency, int bufferLen);

// Size of the file in bytes, or -1 (with a message on standard error) when it cannot be read.
long getFileSize(char* filename);

// Second-order low shelf: gain G dB at 0 Hz, 1 at half the sampling rate; corner fc Hz, quality Q. G = 0 (or a
// parameter it cannot use: G not a number, Q or fs not positive) gives a filter that passes samples unchanged.
// The filter state is cleared.
void initShelveParam(biquad_cfg* cfg, float G, int fc, int fs, float Q);
void shelveParamCopy(biquad_cfg* dist, biquad_cfg* source);
// Filters `length` samples in place; the state carries over to the next call.
void shelveProcess(biquad_cfg* cfg, float* input, int length);

// Level of the block's energy (sum of squares, not divided by the length) in dB, never below -70 dB.
float rmsDB(float* input, int length);

// The first min(outLen, inLen + inLen2 - 1) values of the linear convolution of `in` and `in2`.
int convolution(float* in, float* in2, float* out, int inLen, int inLen2, int outLen);
// The mean of each frame's channels.
int downmixToMono(float* inBuffer, float* outBuffer, int channels, int blockLen);
// From inBuffer2 at the first frame to inBuffer1 at the last, linearly.
int crossfade(float* inBuffer1, float* inBuffer2, float* outBuffer, int channelNum, int length);
// Multiplies every frame by a gain running linearly from `orignial` at the first frame to `target` at the last;
// a one-frame block gets `orignial`.
int fade(float* data, unsigned int channelNum, float orignial, float target, unsigned int length);

// A zero-filled row x col table in one allocation (row pointers, then the floats); null when a size is negative,
// the size does not fit, or memory runs out. Release it with one freeDoubleArr.
float** callocDoubleArr(const int row, const int col);
// Free what the pointer points at (when not null) and clear it.
void freeDoubleArr(float*** arr);
void freeArr(float** arr);

#ifdef __cplusplus
}

// Absolute value as 0 - in for negative values: -0.0 and NaN come back unchanged.
float floatAbs(float in);
#endif

#pragma GCC visibility pop
