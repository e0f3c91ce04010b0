#include "utility/watermark/svd.h"

namespace tolv::util::wm {

void Svd::decompose() {
    // The decoder reads the largest singular value through the same decomposition.
    solver_.compute(m_, Eigen::ComputeFullU | Eigen::ComputeFullV);
    u_ = solver_.matrixU();
    v_ = solver_.matrixV();
    s_.setZero();
    s_.diagonal() = solver_.singularValues();
}

void Svd::compose() {
    const Matrix us = u_ * s_;
    m_ = us * v_.transpose();
}

}  // namespace tolv::util::wm
