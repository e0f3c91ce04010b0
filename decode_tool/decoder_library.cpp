#include "decoder_library.h"

#include <QCoreApplication>
#include <QLibrary>

namespace {
// Without a suffix QLibrary adds the platform's own: libKestrumDll.so, KestrumDll.dll, libKestrumDll.dylib.
constexpr auto kLibraryBaseName = "KestrumDll";
}  // namespace

QStringList defaultDecoderLibraryCandidates() {
    QStringList candidates;
    if (QCoreApplication::instance() != nullptr) {
        candidates << QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kLibraryBaseName);
    }
    candidates << QLatin1String(kLibraryBaseName);
    return candidates;
}

StartDecodeFunction bindStartDecode(const QStringList& candidates) {
    for (const QString& name : candidates) {
        // The handle is dropped without unload(): the module stays mapped for the process's lifetime.
        QLibrary library(name);
        if (QFunctionPointer symbol = library.resolve("startDecode")) {
            return reinterpret_cast<StartDecodeFunction>(symbol);
        }
    }
    return nullptr;
}
