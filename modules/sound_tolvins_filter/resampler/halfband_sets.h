#pragma once
// Fixed half-band coefficient sets of the 2x stages, by family (plain, or third when the neighbouring convolver's
// cut-off is at most one third), stage index (0 next to the convolver, 6 and deeper share a group) and
// attenuation class.
namespace rsmp {

inline constexpr int kMaxHalfbandTaps = 14;

struct HalfbandGroup {
    int base;                  // taps of class 0
    int thresholdCount;        // classes = thresholdCount + 1
    const double* thresholds;  // attenuation (dB) that each class's set reaches
    const double* sets;        // class 0, class 1, ... one after the other; class c has base + c taps
    const double* passEdges;   // per class, the pass band [0, edge] (fraction of Nyquist) the set was made for
};

// [third][min(stage, 6)]
extern const HalfbandGroup kHalfbandGroups[2][7];

struct HalfbandSet {
    int attenuationClass;
    int taps;
    const double* coefficients;
};

// The class is the number of thresholds that the attenuation exceeds strictly.
HalfbandSet selectHalfbandSet(double attenuation, int stageIndex, bool third);

}  // namespace rsmp
