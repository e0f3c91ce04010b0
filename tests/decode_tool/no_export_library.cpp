// A loadable library that does not export the decoder's entry point.
extern "C" __attribute__((visibility("default"))) int notTheDecoder() { return 0; }
