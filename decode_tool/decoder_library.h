#pragma once

#include <QString>
#include <QStringList>

// The one export of the decoder library: watermark text and WAV path as UTF-8 C strings, the elapsed seconds
// written through the pointer; returns the result code.
using StartDecodeFunction = int (*)(const char* watermark, const char* audioPath, float* decodeSeconds);

// The library names tried, in order, when no explicit location is given: the program's own folder first (the
// platform's loader does not look there by itself on every system), then the platform's search by name.
QStringList defaultDecoderLibraryCandidates();

// Binds startDecode from the first candidate that loads and exports it; nullptr when none does. A library once
// loaded stays loaded for the rest of the process, so later binds resolve from the module already in memory.
StartDecodeFunction bindStartDecode(const QStringList& candidates);
