#pragma once

#include <QString>
#include <QStringList>

#include "kestrum_dll.h"

// The one export of the decoder library, as its public header declares it: watermark text and WAV path as UTF-8
// C strings, the elapsed seconds written through the pointer; returns the result code.
using StartDecodeFunction = decltype(&startDecode);

// The library names tried, in order, when no explicit location is given: the program's own folder first (the
// platform's loader does not look there by itself on every system), then the installed library folder beside the
// program's, then the platform's search by name.
QStringList defaultDecoderLibraryCandidates();
// The same list for a program in `program`.
QStringList decoderLibraryCandidates(const QString& program);

// Binds startDecode from the first candidate that loads and exports it; nullptr when none does. Each candidate is
// tried under the library's versioned name (what a runtime install holds) and then under its plain name. A library
// once loaded stays loaded for the rest of the process, so later binds resolve from the module already in memory.
StartDecodeFunction bindStartDecode(const QStringList& candidates);
