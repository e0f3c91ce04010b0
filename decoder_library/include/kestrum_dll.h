#ifndef KESTRUM_DLL_H
#define KESTRUM_DLL_H
/*
 * The watermark decoder library: tells whether a WAV recording carries a given watermark text.
 *
 *   float seconds = 0.0f;
 *   int code = startDecode("TAVONUMA", "/recordings/take.wav", &seconds);
 *
 * Only the first blank-separated word of `watermark` counts; it is upper-cased and must then hold only 0-9 and A-Z.
 * Only the first line of `audioPath` counts. Both are UTF-8 text owned by the caller and only read during the call.
 * `decodeSeconds` receives the decoding time, for the codes KESTRUM_NOT_DETECTED and KESTRUM_DETECTED only; for
 * the others it is left as it was. The call writes its progress to standard output and never lets a failure escape:
 * it always returns one of the codes below.
 */
#if defined(_WIN32)
#if defined(KESTRUM_BUILDING_DLL)
#define KESTRUM_API __declspec(dllexport)
#else
#define KESTRUM_API __declspec(dllimport)
#endif
#else
#define KESTRUM_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes of startDecode. */
enum {
    KESTRUM_NOT_DETECTED = 0,      /* the recording was searched and does not carry the text */
    KESTRUM_DETECTED = 1,          /* the recording carries the text */
    KESTRUM_CANNOT_OPEN = 2,       /* the recording cannot be opened or is not a WAV file the library reads */
    KESTRUM_INPUTS_EMPTY = 3,      /* watermark text and audio path both empty */
    KESTRUM_WATERMARK_EMPTY = 4,   /* watermark text empty */
    KESTRUM_PATH_EMPTY = 5,        /* audio path empty */
    KESTRUM_INVALID_CHARACTER = 6  /* the text holds a character outside 0-9 and A-Z */
};

KESTRUM_API int startDecode(const char* watermark, const char* audioPath, float* decodeSeconds);

#ifdef __cplusplus
}
#endif

#endif /* KESTRUM_DLL_H */
