#include "utility/watermark/svd.h"

#include <Eigen/SVD>

namespace tolv::util::wm {

void Svd::decompose() {
    // The decoder reads the largest singular value through the same decomposition.
    const Eigen::BDCSVD<Matrix> svd(m_, Eigen::ComputeFullU | Eigen::ComputeFullV);
    u_ = svd.matrixU();
    v_ = svd.matrixV();
    s_.setZero();
    s_.diagonal() = svd.singularValues();
}

void Svd::compose() {
    const Matrix us = u_ * s_;
    m_ = us * v_.transpose();
}

}  // namespace tolv::util::wm
