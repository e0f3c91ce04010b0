#include "startup.h"

#include <QtQml/qqml.h>

#include <QCoreApplication>
#include <QQmlApplicationEngine>

#include "controller.h"
#include "decoder.h"

// Generated with the module: registers Controller and Decoder under their class names in module KestrumAPP when
// the program is loaded. Referencing it keeps it in the program although the module is linked as a static library.
void qml_register_types_KestrumAPP();
namespace {
[[maybe_unused]] __attribute__((used)) void (*const keepModuleRegistration)() = &qml_register_types_KestrumAPP;
}  // namespace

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
