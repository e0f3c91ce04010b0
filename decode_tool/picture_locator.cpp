/*
 * Turns a picture name into a URL, checking on each call whether the file exists. The folders to
 * search are fixed once in the constructor.
 */
#include "picture_locator.h"

#include <QDir>
#include <QFileInfo>

#include "install_layout.h"

PictureLocator::PictureLocator(QObject* parent) : PictureLocator(programFolder(), parent) {}

PictureLocator::PictureLocator(const QString& program, QObject* parent) : QObject(parent) {
    // An empty program folder leaves folders_ empty, so only the working directory is checked.
    if (!program.isEmpty()) folders_ << program << installedPictureFolder(program);
}

QUrl PictureLocator::url(const QString& name) const {
    const QUrl relative(QStringLiteral("file:./") + name);
    // A picture found in the working directory keeps the same relative URL that is returned below
    // when nothing is found.
    if (QFileInfo::exists(QDir::current().filePath(name))) return relative;
    for (const QString& folder : folders_) {
        const QString path = QDir(folder).filePath(name);
        if (QFileInfo::exists(path)) return QUrl::fromLocalFile(path);
    }
    return relative;
}
