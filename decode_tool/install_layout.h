#pragma once

#include <QString>

// Where the tool finds what it loads at run time besides its working directory: its own folder (the build tree
// keeps everything there) and the folders an install puts beside the program's folder, found by their relative
// place under the same prefix, so an installed tree works wherever it is installed or moved.

// The folder of the running program; empty before the application object exists.
QString programFolder();
// The installed library folder (the decoder library's place) for a program in `program`.
QString installedLibraryFolder(const QString& program);
// The installed folder of the window's pictures for a program in `program`.
QString installedPictureFolder(const QString& program);
