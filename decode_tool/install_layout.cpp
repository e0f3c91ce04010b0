/*
 * Resolves folders the tool loads from, relative to the program's folder, through relative paths
 * fixed at build time.
 */
#include "install_layout.h"

#include <QCoreApplication>
#include <QDir>

namespace {
QString below(const QString& program, const char* relative) {
    // cleanPath folds ".." parts: for example, "/opt/t/bin" plus "../lib" gives "/opt/t/lib".
    return QDir::cleanPath(program + QLatin1Char('/') + QLatin1String(relative));
}
}  // namespace

QString programFolder() {
    return QCoreApplication::instance() != nullptr ? QCoreApplication::applicationDirPath() : QString();
}

QString installedLibraryFolder(const QString& program) { return below(program, DECODE_TOOL_LIBRARY_FOLDER); }

QString installedPictureFolder(const QString& program) { return below(program, DECODE_TOOL_PICTURE_FOLDER); }
