#include <QGuiApplication>
#include <QQmlApplicationEngine>

#include "startup.h"

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    registerDecodeToolTypes();
    // Declared after the application object, so it is destroyed first: the window, its controller and the
    // worker thread go down while the application still exists.
    QQmlApplicationEngine engine;
    loadMainWindow(engine, QUrl(QStringLiteral("qrc:/KestrumAPP/Main.qml")));
    return app.exec();
}
