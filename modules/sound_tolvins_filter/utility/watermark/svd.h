#pragma once
// Singular value decomposition of a 4 x 4 single-precision matrix, M = U S V^T, singular values in decreasing
// order on the diagonal of S. All four matrices are stored column by column.
#include <Eigen/Core>
#include <Eigen/SVD>

namespace tolv::util::wm {

class Svd {
public:
    using Matrix = Eigen::Matrix<float, 4, 4, Eigen::ColMajor>;

    void setM(const Matrix& m) { m_ = m; }
    void setS(const Matrix& s) { s_ = s; }
    Matrix& getU() { return u_; }
    Matrix& getS() { return s_; }
    Matrix& getV() { return v_; }
    Matrix& getM() { return m_; }

    // Full U and V of M; S the diagonal of singular values, largest first, zeros elsewhere.
    void decompose();
    // M = U S V^T.
    void compose();

private:
    Matrix u_ = Matrix::Zero();
    Matrix v_ = Matrix::Zero();
    Matrix s_ = Matrix::Zero();
    Matrix m_ = Matrix::Zero();
    // Sizes its work space here, once, and keeps it from one decomposition to the next, so decompositions
    // allocate nothing. Each decomposition depends on the matrix alone.
    Eigen::BDCSVD<Matrix> solver_{4, 4, Eigen::ComputeFullU | Eigen::ComputeFullV};
};

}  // namespace tolv::util::wm
