#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

// Finds the window's pictures ("decodeToolLabel.png", "wmDbWithErr/<c>.png"). The working directory comes first,
// and a picture found there keeps its relative address "file:./<name>"; otherwise the program's own folder and
// then the installed picture folder are searched, so the installed tool shows its pictures wherever it is started.
// A picture found nowhere keeps the relative address, and the window shows nothing for it.
class PictureLocator : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit PictureLocator(QObject* parent = nullptr);
    // Searches beside a program in `program` instead of the running one.
    explicit PictureLocator(const QString& program, QObject* parent = nullptr);

    Q_INVOKABLE QUrl url(const QString& name) const;

private:
    QStringList folders_;
};
