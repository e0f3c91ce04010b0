#pragma once
// The occlusion processor with its real shape calculators, each run counted.
#include <cstdint>

#include "Engine/occ_processor.h"

namespace tavonuma::testing {

class CountedOcclusion : public OccProcessor {
public:
    mutable int64_t measurements = 0;

protected:
    float measureCoverage(const tolv::util::geo::Vector3& srcPos, const tolv::util::geo::Vector3& lisPos,
                          const OccluderProp& occ, const tolv::util::geo::BoxShape* box) const override {
        ++measurements;
        return OccProcessor::measureCoverage(srcPos, lisPos, occ, box);
    }
};

}  // namespace tavonuma::testing
