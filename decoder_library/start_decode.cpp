// The library's one export. Its declaration is the public header's, so the export a host links against and the
// one built here cannot differ: a changed signature here would be a second function, and the check below fails.
#include <type_traits>

#include "entry/decode_entry.h"
#include "kestrum_dll.h"

int startDecode(const char* watermark, const char* audioPath, float* decodeSeconds) {
    return kestrum::decodeEntry(watermark, audioPath, decodeSeconds);
}

static_assert(std::is_same_v<decltype(startDecode), int(const char*, const char*, float*)>);
// The published codes are the ones the entry returns.
constexpr bool sameCode(int published, kestrum::DecodeResult returned) {
    return published == static_cast<int>(returned);
}
static_assert(sameCode(KESTRUM_NOT_DETECTED, kestrum::kNotDetected) &&
              sameCode(KESTRUM_DETECTED, kestrum::kDetected) && sameCode(KESTRUM_CANNOT_OPEN, kestrum::kCannotOpen) &&
              sameCode(KESTRUM_INPUTS_EMPTY, kestrum::kBothEmpty) &&
              sameCode(KESTRUM_WATERMARK_EMPTY, kestrum::kTextEmpty) &&
              sameCode(KESTRUM_PATH_EMPTY, kestrum::kPathEmpty) &&
              sameCode(KESTRUM_INVALID_CHARACTER, kestrum::kInvalidCharacter));
