// The README's table of the longest watermark text per rate is the code's: every supported rate appears in it
// once, with the length tavonuma::longestWatermarkText gives.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "engine_api/tavo_numa_engine.h"

namespace {

constexpr uint32_t kSupportedRates[] = {8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000, 192000};
constexpr const char* kHeader = "| sampling rate (Hz) | longest watermark text (characters) |";

// The rows under the table's header: "| 48000, 96000 | 11 |" gives 48000 -> 11 and 96000 -> 11. A rate named twice
// is counted in `repeats`.
std::map<uint32_t, uint32_t> readTable(std::istream& in, int& repeats) {
    std::map<uint32_t, uint32_t> table;
    std::string line;
    while (std::getline(in, line) && line != kHeader) {
    }
    std::getline(in, line);  // the |---|---| line
    while (std::getline(in, line) && line.rfind("| ", 0) == 0) {
        const size_t bar = line.find('|', 2);
        std::istringstream rates(line.substr(2, bar - 2));
        const uint32_t longest = static_cast<uint32_t>(std::stoul(line.substr(bar + 1)));
        std::string rate;
        while (std::getline(rates, rate, ',')) {
            if (!table.emplace(static_cast<uint32_t>(std::stoul(rate)), longest).second) ++repeats;
        }
    }
    return table;
}

TEST(ReadmeLongestText, TheReadmesTableGivesTheLongestTextTheEngineWritesAtEveryRate) {
    std::ifstream readme(ZENTARO_README_PATH);
    ASSERT_TRUE(readme) << ZENTARO_README_PATH;
    int repeats = 0;
    const auto table = readTable(readme, repeats);
    ASSERT_FALSE(table.empty()) << "no table under \"" << kHeader << "\"";
    EXPECT_EQ(repeats, 0);
    EXPECT_EQ(table.size(), std::size(kSupportedRates)) << "rates in the table that the engine does not take";
    for (uint32_t rate : kSupportedRates) {
        const auto it = table.find(rate);
        ASSERT_NE(it, table.end()) << rate << " Hz is missing from the README's table";
        EXPECT_EQ(it->second, tavonuma::longestWatermarkText(rate)) << rate << " Hz";
    }
}

}  // namespace
