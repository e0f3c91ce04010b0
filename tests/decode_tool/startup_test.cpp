/*
 * Checks the program's start-up path by using registerDecodeToolTypes and loadMainWindow with a
 * QQmlApplicationEngine, as the program does. It then runs the event loop under a time limit to
 * see whether start-up ended the loop. A window that fails to load must end the loop with -1,
 * while the real window must keep it running until the limit's exit code 7. The last test creates
 * both types from inline QML to check their registered names.
 */
#include "startup.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>
#include <memory>

#include "controller.h"
#include "decoder.h"

namespace {

// Runs the event loop as the program does; a loop still running after the limit ends with exit code 7.
int runEventLoopFor(int limitMs) {
    // Exit code 7 differs from the -1 a failed load produces, so the result tells a loop that ran
    // to the limit from one that start-up ended.
    QTimer::singleShot(limitMs, QCoreApplication::instance(), [] { QCoreApplication::exit(7); });
    return QCoreApplication::exec();
}

TEST(Startup, AWindowThatCannotBeCreatedEndsTheEventLoopWithMinusOne) {
    registerDecodeToolTypes();
    QQmlApplicationEngine engine;
    loadMainWindow(engine, QUrl(QStringLiteral("qrc:/KestrumAPP/Missing.qml")));
    EXPECT_TRUE(engine.rootObjects().isEmpty());
    // Five seconds gives a failed load ample time to end the loop before the limit's exit code 7
    // would be returned instead.
    EXPECT_EQ(runEventLoopFor(5000), -1);
}

TEST(Startup, TheMainWindowComesUpFromTheResourcesAndKeepsRunning) {
    registerDecodeToolTypes();
    QQmlApplicationEngine engine;
    loadMainWindow(engine, QUrl(QStringLiteral("qrc:/KestrumAPP/Main.qml")));
    ASSERT_EQ(engine.rootObjects().size(), 1);
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->title(), QStringLiteral("TAVO NUMA Watermark Decode Tool"));
    EXPECT_EQ(window->geometry(), QRect(5, 35, 680, 700));
    // Returning 7 means nothing ended the loop during 300 ms with the window up.
    EXPECT_EQ(runEventLoopFor(300), 7);
}

TEST(Startup, TheModuleOffersControllerAndDecoderByTheirClassNames) {
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(
        "import KestrumAPP 1.0\nimport QtQml\nQtObject { property Controller c: Controller {}\n"
        "property Decoder d: Decoder {} }",
        QUrl());
    std::unique_ptr<QObject> created(component.create());
    ASSERT_NE(created, nullptr) << component.errorString().toStdString();
    EXPECT_NE(qobject_cast<Controller*>(created->property("c").value<QObject*>()), nullptr);
    EXPECT_NE(qobject_cast<Decoder*>(created->property("d").value<QObject*>()), nullptr);
}

}  // namespace
