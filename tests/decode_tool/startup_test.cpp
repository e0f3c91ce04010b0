#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>
#include <gtest/gtest.h>

#include "startup.h"

namespace {

// Runs the event loop as the program does; a loop still running after the limit ends with exit code 7.
int runEventLoopFor(int limitMs) {
    QTimer::singleShot(limitMs, QCoreApplication::instance(), [] { QCoreApplication::exit(7); });
    return QCoreApplication::exec();
}

TEST(Startup, AWindowThatCannotBeCreatedEndsTheEventLoopWithMinusOne) {
    registerDecodeToolTypes();
    QQmlApplicationEngine engine;
    loadMainWindow(engine, QUrl(QStringLiteral("qrc:/KestrumAPP/Missing.qml")));
    EXPECT_TRUE(engine.rootObjects().isEmpty());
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
    EXPECT_EQ(runEventLoopFor(300), 7);
}

}  // namespace
