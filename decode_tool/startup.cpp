#include "startup.h"

#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QtQml/qqml.h>

#include "controller.h"
#include "decoder.h"

void registerDecodeToolTypes() {
    qmlRegisterType<Decoder>("com.decoder", 1, 0, "Decoder");
    qmlRegisterType<Controller>("com.controller", 1, 0, "Controller");
}

void loadMainWindow(QQmlApplicationEngine& engine, const QUrl& windowUrl) {
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, QCoreApplication::instance(),
        [] { QCoreApplication::exit(-1); }, Qt::QueuedConnection);
    engine.load(windowUrl);
}
