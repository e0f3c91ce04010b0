#include "decoder_library.h"

#include <QLibrary>

#include "install_layout.h"

namespace {
// Without a suffix QLibrary adds the platform's own: libKestrumDll.so, KestrumDll.dll, libKestrumDll.dylib.
constexpr auto kLibraryBaseName = "KestrumDll";

QString inFolder(const QString& folder) { return folder + QLatin1Char('/') + QLatin1String(kLibraryBaseName); }
}  // namespace

QStringList decoderLibraryCandidates(const QString& program) {
    QStringList candidates;
    if (!program.isEmpty()) {
        candidates << inFolder(program);
        const QString installed = installedLibraryFolder(program);
        if (installed != program) candidates << inFolder(installed);
    }
    candidates << QLatin1String(kLibraryBaseName);
    return candidates;
}

QStringList defaultDecoderLibraryCandidates() { return decoderLibraryCandidates(programFolder()); }

StartDecodeFunction bindStartDecode(const QStringList& candidates) {
    for (const QString& name : candidates) {
        // The SONAME (libKestrumDll.so.<version>) first: a runtime install need not hold the plain development link.
        for (const QString& version : {QStringLiteral(KESTRUM_LIBRARY_VERSION), QString()}) {
            // The handle is dropped without unload(): the module stays mapped for the process's lifetime.
            QLibrary library;
            library.setFileNameAndVersion(name, version);
            if (QFunctionPointer symbol = library.resolve("startDecode")) {
                return reinterpret_cast<StartDecodeFunction>(symbol);
            }
        }
    }
    return nullptr;
}
