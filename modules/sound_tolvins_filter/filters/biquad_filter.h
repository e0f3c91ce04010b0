#pragma once
// A second-order recursive filter (direct form II, single precision) for one-channel frames, designed by shape:
// peaking equaliser, low and high shelf, low- and high-pass. A change of coefficients is spread over the next
// processed block by moving every coefficient linearly from its old to its new value.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "basic/filter_node.h"
#include "filters/bypass_shape.h"
#include "filters/frame_reuse.h"

namespace tolv::filters {

class BiQuadFilter : public basic::FilterNode {
public:
    void prepareBlocks(uint32_t rate, size_t length) override { ownFrames_.prepare(1, rate, length); }
    // The arguments of one design.
    struct Param {
        float gain;  // dB: boost or cut of peak and shelves, pass-band gain of low- and high-pass
        float fc;    // Hz: centre or corner frequency
        float q;     // quality factor
    };

    // Byte count returned by an accepted design.
    static constexpr size_t kAccepted = 24;

    explicit BiQuadFilter(const std::string& name);
    ~BiQuadFilter() override;

    // Keys "peak", "low_shelving", "high_shelving", "low_pass", "high_pass"; the value is a Param (the size
    // argument is not looked at). Returns 24 when the design is accepted, 0 otherwise.
    size_t setParam(const std::string& key, const void* value, size_t size) override;
    // Keys "gain", "fc", "q" (4 bytes), "param", "a", "b" (12), "coeffs" (a1, a2, b0, b1, b2: 20).
    size_t getParam(const std::string& key, void* out) const override;
    // Pass-through design with cleared state; the next block ramps from the old coefficients. Returns false.
    bool reset() override;
    // A new rate returns the filter to pass-through: the owner designs it again.
    void setSampleRate(uint32_t rate) override;

    size_t setPK(float gain, float fc, float q);
    size_t setLS(float gain, float fc, float q);
    size_t setHS(float gain, float fc, float q);
    size_t setLP(float gain, float fc, float q);
    size_t setHP(float gain, float fc, float q);

    // Acceptance of the peak and shelf arguments, and of the low- and high-pass arguments.
    bool validateArgs(float gain, float fc, float q) const;
    bool validateArgsHLPass(float fc, float q) const;
    static double calA(float gain, double divisor);
    double calW0(float fc) const;

    Param getParam() const { return {gain_, fc_, q_}; }
    float gain() const { return gain_; }
    float fc() const { return fc_; }
    float q() const { return q_; }
    const std::array<float, 3>& a() const { return a_; }
    const std::array<float, 3>& b() const { return b_; }
    float z1() const { return z1_; }
    float z2() const { return z2_; }

    // Runs the next block of up to eight filters side by side, filter k over the samples of `inputs[k]`, and keeps
    // each result with the state it leaves for that filter's next processed block: the filters of four sources cost
    // about the time of one. A filter takes its kept block only when its next processed block meets the very same
    // input samples, coefficients and state as the run did (so the output has the same bits either way); otherwise
    // it computes that block itself. `count` above 8 runs the first eight. Each filter takes its input over from
    // `inputs[k]`, which is left empty, and holds it until its block is taken or given up.
    static void prepareSideBySide(BiQuadFilter* const* filters, std::shared_ptr<const basic::Frame>* inputs,
                                  size_t count);
    // The output of the block run ahead and not yet taken, or null: what this filter will output next, when its
    // input, coefficients and state stay as they were. A filter fed by this one can be run ahead from it.
    std::shared_ptr<const basic::Frame> blockRunAhead() const;
    // Whether a bypassed block over a frame shaped like `in` would change nothing but the frame passed on: the
    // filter is bypassed, its last block passed on a frame of that shape, no block is kept run ahead, and the
    // coefficients have not changed since.
    bool bypassSettled(const basic::Frame& in) const;
    // Forgets the coefficients that bypassed blocks left for the next processed block to ramp from: that block
    // fades in from silence, as a new filter's first one does. For an owner that ran a new filter bypassed ahead
    // of its first block (Filter::settleBypassed) and finds that block going another way.
    void forgetBypass() {
        lastA_ = kNewLastA;
        lastB_ = kNewLastB;
    }
    // Whether the last processed block was one run ahead side by side.
    bool lastBlockRanAhead() const { return lastBlockRanAhead_; }

protected:
    std::shared_ptr<const basic::Frame> bypass_() override;
    std::shared_ptr<const basic::Frame> process_() override;

private:
    enum class Shape { Peak, LowShelf, HighShelf, LowPass, HighPass };

    // Designed coefficients in double precision, before normalisation by the raw a0.
    struct Raw {
        double b0, b1, b2, a0, a1, a2;
    };

    size_t design(Shape shape, float gain, float fc, float q);
    Raw rawCoefficients(Shape shape, float gain, float fc, float q) const;
    // The exact response of a design at half the sampling rate: a constant gain.
    static float nyquistGain(Shape shape, float gain);
    void setPassThrough();
    void clearState();
    // Makes the output frames for blocks like `in` when the filter meets a new length: a filter that was bypassed
    // until now allocates nothing when it first runs, alone or side by side with others.
    void fitPrepared(const basic::Frame& in);
    // The kept block, when it was run from exactly the samples of `in` (`length` of them), these coefficients and
    // this state: its frame becomes the output, and the state it left goes to `z1`, `z2`. Any kept block is given
    // up either way.
    bool takePrepared(const basic::Frame& in, size_t length, float& z1, float& z2);

    // A block run ahead by prepareSideBySide.
    struct Prepared {
        bool valid = false;
        // The input frame the block was run from, held until the block is taken or given up: a published frame
        // is never written again, and one held here is not refilled by its owner, so its samples stay those the
        // block was run from. A block taken from this very frame needs no comparison of samples.
        std::shared_ptr<const basic::Frame> in;
        size_t length = 0;
        std::array<float, 3> a{}, b{}, lastA{}, lastB{};
        float z1 = 0.0f, z2 = 0.0f;
        float endZ1 = 0.0f, endZ2 = 0.0f;
        // The output, in the frame the next processed block publishes (one of ownFrames_), so that a filter fed
        // by this one can be run ahead from it; held until the block is taken or given up.
        std::shared_ptr<basic::Frame> y;
    };

    float gain_ = 0.0f;
    float fc_ = 0.0f;
    float q_ = 1.0f;
    std::array<float, 3> a_{1.0f, 0.0f, 0.0f};
    std::array<float, 3> b_{1.0f, 0.0f, 0.0f};
    float z1_ = 0.0f;
    float z2_ = 0.0f;
    // A new filter's first processed block ramps its coefficients from these: from silence.
    static constexpr std::array<float, 3> kNewLastA{1.0f, 0.0f, 0.0f};
    static constexpr std::array<float, 3> kNewLastB{0.0f, 0.0f, 0.0f};
    std::array<float, 3> lastA_ = kNewLastA;
    std::array<float, 3> lastB_ = kNewLastB;
    bool lastStatus_ = false;
    // The shape of the design in force, valid while `designed_` (set by an accepted design, cleared by a return to
    // pass-through).
    Shape shape_ = Shape::Peak;
    bool designed_ = false;
    Prepared prepared_;
    bool lastBlockRanAhead_ = false;
    // The frame this element fills; its output is the input frame itself after a bypass.
    OutputFrames ownFrames_;
    BypassShape bypassShape_;
};

}  // namespace tolv::filters
