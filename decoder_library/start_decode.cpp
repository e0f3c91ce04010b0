// The library's one export.
#include "entry/decode_entry.h"
#include "platform/export.h"

KESTRUM_EXPORT int startDecode(const char* watermark, const char* audioPath, float* decodeSeconds) {
    return kestrum::decodeEntry(watermark, audioPath, decodeSeconds);
}
