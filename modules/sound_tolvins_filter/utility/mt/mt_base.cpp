#include "utility/mt/mt_base.h"

#include <stdexcept>

namespace tolv::util::mt {
namespace {

// One message for every table, whatever the standard library would word it as.
template <class Table>
const typename Table::value_type& checkedAt(const Table& table, size_t index) {
    if (index >= table.size()) throw std::out_of_range("array::at");
    return table[index];
}

}  // namespace

float absorbAt(size_t material) { return checkedAt(ABSORBS, material); }
const std::array<float, 3>& paramsAt(size_t material) { return checkedAt(PARAMS, material); }
float gainAt(size_t material) { return checkedAt(GAINS, material); }

}  // namespace tolv::util::mt
