/*
 * Turns the chip table into the code book. The shape of every row is checked at compile time, and
 * the rows are parsed again when the library loads. The book serves single-symbol lookups and
 * padded code sequences for whole texts. The rate map takes its frame lengths from the format's
 * table, and getFrameSize fails with the same fixed text as symbol lookups.
 */
#include "utility/watermark/database.h"

#include "utility/watermark/watermark_format.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace {

// Lookups outside a table fail with this one text whatever the standard library's own wording.
[[noreturn]] void throwKeyNotFound() { throw std::out_of_range("map::at:  key not found"); }

}  // namespace

namespace utils::wm {
namespace {

// The book as written: '+' is +1, '-' is -1, chip 1 first; blanks only group the chips in fives for reading.
struct CodeRow {
    char symbol;
    // After blanks are removed this must hold exactly CODE_LENGTH characters, each '+' or '-'. Any
    // other character makes parseCode throw.
    std::string_view chips;
};

constexpr CodeRow CODE_ROWS[] = {
    {'0', "++--- -++-+ +-+-+ -+-++ -++-- --+++ +++++"},
    {'1', "+++++ +++-+ ++++- ----- -++++ +++++ +++++"},
    {'2', "-++++ +--++ ++--+ -++-+ -+--- ++-++ -+++-"},
    {'3', "+++-+ ++-++ -++-- ++-++ -+-+- +-+++ -+-++"},
    {'4', "---+- ----+ +---+ +++-- +--++ +++-- -+--+"},
    {'5', "----+ +-+-+ -++-+ -+-++ -+-+- ++-+- ++--+"},
    {'6', "++--- -++-- ----- ++-++ -+++- -+-++ +----"},
    {'7', "---++ ++-+- ++++- +---- --+-- ----- -----"},
    {'8', "---+- ---++ -++-- ++-++ -+-+- -+-++ --+--"},
    {'9', "+--++ ++-++ -++-- ++-+- +-++- -+++- --+++"},
    {'A', "+++++ --++- ---+- --+-+ ++--- --+++ ++---"},
    {'B', "----- ---+- -+--- +--+- ----- +--++ +----"},
    {'C', "--+-+ ----+ -+--- ++-++ -++-- -+++- ----+"},
    {'D', "----- ---++ +++-- -+++- -+--+ --+++ ---++"},
    {'E', "+++++ ++--- ---++ ++++- ++-+- +-++- +-+-+"},
    {'F', "----- ----- ----- +--++ +-+-- +++-+ +++++"},
    {'G', "+---- -+--+ ++--- ++-++ --++- +---- +---+"},
    {'H', "----- --++- -++++ +--++ +++-- +++-- -----"},
    {'I', "-++++ ++--- +++-- ++-++ -++++ ---++ ++++-"},
    {'J', "++++- ---++ ++--- ++++- ----- ----+ +++++"},
    {'K', "----- --++- -++++ ----+ +--++ ---++ ++++-"},
    {'L', "----- ---+- +-+-- ----- -++++ -+-++ ++---"},
    {'M', "+-+-- -+--- -+--+ -+--- +---- +--+- +---+"},
    {'N', "++--- --+++ -+-++ +++-+ -++++ +-+-- -----"},
    {'O', "++--- +++-+ ++-++ -+-+- ++-++ +-+++ ---++"},
    {'P', "+---- +++++ +++++ ----- -++++ ----- -+---"},
    {'Q', "----- -+-++ ++-+- +++-- +-+++ +---- ---+-"},
    {'R', "+++++ +++-- ++--+ -+-++ +++-- --++- ----+"},
    {'S', "-+++- +--+- +-+-- +-+-+ --+-+ ++--- -----"},
    {'T', "-+--- ---++ +++-- +---- ----+ +++++ +++++"},
    {'U', "++--- ++-+- --+-- +++-+ --+-- -+-++ ---++"},
    {'V', "----+ +++++ ---++ ++++- -+++- --+-- --+++"},
    {'W', "----- +++++ ----- ----+ ++++- ----- ---++"},
    {'X', "--+++ +-+-- +---+ +---+ +---+ --+-+ +++--"},
    {'Y', "-++++ ++--- -++++ +---- ----- +++-+ +++++"},
    {'Z', "-++++ ---++ ----- +--+- ----+ +---- +++--"},
    {'-', "-+-+- +-+-+ -+-+- +-+-+ -+-+- +-+-+ -+-+-"},
};

// Walks the row, skips blanks and writes +1.0f or -1.0f for each chip. A 36th chip, a foreign
// character or fewer than 35 chips throws, and inside a constant evaluation that stops the
// static_assert from compiling.
constexpr WatermarkCode parseCode(std::string_view chips) {
    WatermarkCode code{};
    size_t n = 0;
    for (char c : chips) {
        if (c == ' ') continue;
        if (n == CODE_LENGTH || (c != '+' && c != '-')) throw std::logic_error("malformed code row");
        code[n++] = c == '+' ? 1.0f : -1.0f;
    }
    if (n != CODE_LENGTH) throw std::logic_error("malformed code row");
    return code;
}

// Every row is checked while compiling: a malformed row is a build error, not a load-time surprise.
constexpr bool allRowsWellFormed() {
    for (const auto& row : CODE_ROWS) parseCode(row.chips);
    // Besides each row's shape, the table must hold exactly 37 rows, one for each of '0'-'9',
    // 'A'-'Z' and '-'.
    return std::size(CODE_ROWS) == 37;
}
static_assert(allRowsWellFormed());

std::map<char, WatermarkCode> buildBook() {
    std::map<char, WatermarkCode> book;
    // emplace keeps the first row for a symbol, so a later row with the same symbol is ignored.
    for (const auto& row : CODE_ROWS) book.emplace(row.symbol, parseCode(row.chips));
    return book;
}

}  // namespace

// Built during this translation unit's dynamic initialisation. Every lookup below reads this map.
const std::map<char, WatermarkCode> watermarkMap = buildBook();

WatermarkCode getWatermarkCode(char symbol) {
    const auto it = watermarkMap.find(symbol);
    // Uses find plus throwKeyNotFound instead of at, so the message is the same on every standard
    // library.
    if (it == watermarkMap.end()) throwKeyNotFound();
    return it->second;
}

std::vector<WatermarkCode> getWatermarkCodes(const std::string& text) {
    std::vector<WatermarkCode> codes;
    // Example: "AB" reserves 8 codes and receives the codes of 'A' and 'B', then six fill codes. A
    // 20-character text reserves 20 codes.
    codes.reserve(std::max(text.size(), MIN_CODE_COUNT));
    fillWatermarkCodes(text, codes);
    return codes;
}

void fillWatermarkCodes(const std::string& text, std::vector<WatermarkCode>& codes) {
    // Looked up once. The '-' row in CODE_ROWS makes this iterator valid for every call.
    const auto fill = watermarkMap.find(FILL_SYMBOL);
    // Clearing keeps the capacity, so a reused vector that already has room does not reallocate.
    codes.clear();
    for (char c : text) {
        const auto it = watermarkMap.find(c);
        // Example: "a1" gives the fill code for the lower-case 'a', then the code of '1', then six
        // fill codes.
        codes.push_back(it != watermarkMap.end() ? it->second : fill->second);
    }
    while (codes.size() < MIN_CODE_COUNT) codes.push_back(fill->second);
}

}  // namespace utils::wm

namespace tolv::filters {

// An immediately invoked lambda, so the map is ready at load. A rate that repeats in the source
// table keeps its first frame length.
const std::map<uint32_t, uint32_t> PROCESS_LEN_MAP = [] {
    std::map<uint32_t, uint32_t> lengths;
    for (const auto& r : tolv::util::wm::FRAME_LENGTH_BY_RATE) lengths.emplace(r.rate, r.frameLength);
    return lengths;
}();

// Keyed by sampling rate in Hz, with eleven entries. Unlike PROCESS_LEN_MAP, it is written out
// here rather than built from the format's table.
const std::map<uint32_t, float> SKIP_PARAMETER = {
    {8000, 2.225f},  {11025, 3.098f}, {16000, 3.124f}, {22050, 4.372f}, {24000, 4.428f}, {32000, 4.36f},
    {44100, 6.135f}, {48000, 6.126f}, {88200, 8.662f}, {96000, 8.634f}, {192000, 12.19f},
};

// Same lookup scheme as getWatermarkCode: a missing rate throws rather than yielding zero.
uint32_t getFrameSize(uint32_t rate) {
    const auto it = PROCESS_LEN_MAP.find(rate);
    if (it == PROCESS_LEN_MAP.end()) throwKeyNotFound();
    return it->second;
}

const std::vector<uint64_t> QIM_ENC_FREQ_BAND = {15, 25};
const std::vector<uint64_t> SVD_ENC_FREQ_BAND = {17, 32};

// Five weights, k / 5 for k = 0..4, as many as QimEncoder::SMOOTH_PTS.
const std::vector<float> QIM_SMOOTH_FACTOR = {0.0f, 0.2f, 0.4f, 0.6f, 0.8f};
// Fifteen weights, k / 15 for k = 0..14 rounded to six places (0.066667 is 1/15), as many as
// SvdEncoder::SMOOTH_PTS.
const std::vector<float> SVD_SMOOTH_FACTOR = {0.0f,      0.066667f, 0.133333f, 0.2f,      0.266667f,
                                              0.333333f, 0.4f,      0.466667f, 0.533333f, 0.6f,
                                              0.666667f, 0.733333f, 0.8f,      0.866667f, 0.933333f};

}  // namespace tolv::filters
