/*
 * Hands out FFT work objects per power-of-two size. acquire pops one from that size's stack under
 * the shared lock, or builds a new one outside the lock when the stack is empty; release pushes it
 * back. Blocks live until the pool is destroyed.
 */
#include "resampler/fft_pool.h"

#include <cassert>
#include <new>
#include <stdexcept>

#include "resampler/sfft_double.h"

namespace rsmp {

FftBlock::FftBlock(int e) : exponent(e), size(1 << e), invSize(1.0 / (1 << e)) {
    work.allocate(static_cast<std::size_t>(size));
    plan = sfft_double_new_setup(size, SFFT_REAL);
    // A failed plan throws before the destructor can run; the work buffer member is still freed.
    if (plan == nullptr) throw std::bad_alloc();
}

FftBlock::~FftBlock() {
    if (plan) sfft_double_destroy_setup(plan);
}

void FftBlock::forward(double* data) { sfft_double_transform_ordered(plan, data, data, work.data(), SFFT_FORWARD); }

void FftBlock::backward(double* data) {
    sfft_double_transform_ordered(plan, data, data, work.data(), SFFT_BACKWARD);
}

FftPool::~FftPool() {
    for (FftBlock*& head : stacks_) {
        while (head) {
            FftBlock* b = head;
            head = b->next;
            delete b;
        }
    }
}

FftBlock* FftPool::acquire(int exponent) {
    if (exponent < kMinExponent || exponent >= kExponents)
        throw std::invalid_argument("transform size outside the supported range");
    {
        CriticalSectionGuard guard(lock_);
        if (FftBlock* b = stacks_[exponent]) {
            stacks_[exponent] = b->next;
            b->next = nullptr;
            return b;
        }
    }
    // Built outside the lock, so a slow plan setup does not hold up other threads.
    return new FftBlock(exponent);
}

void FftPool::release(FftBlock* block) {
    if (block == nullptr) return;
    assert(block->exponent >= 0 && block->exponent < kExponents);
    CriticalSectionGuard guard(lock_);
    block->next = stacks_[block->exponent];
    stacks_[block->exponent] = block;
}

}  // namespace rsmp
