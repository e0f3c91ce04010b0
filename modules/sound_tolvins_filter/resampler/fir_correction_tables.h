#pragma once
// Calibration residuals of the low-pass design curves (see fir_design.h), one table per design class 1..3.
#include "resampler/fir_design.h"

namespace rsmp {

extern const signed char kFirCorrectionTables[3][kCorrectionEntries];

}  // namespace rsmp
