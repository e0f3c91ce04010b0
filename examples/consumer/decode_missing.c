/* The decoder library's header is C: this part of the host is compiled as C. */
#include <kestrum_dll.h>

int decodeMissingRecording(float* seconds) {
    return startDecode("ZENTARO", "/nonexistent/folder/recording.wav", seconds);
}
