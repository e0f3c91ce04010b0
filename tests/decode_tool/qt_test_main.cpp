#include <gtest/gtest.h>

#include <QGuiApplication>

// The decode tool's objects need a running GUI application object on the main thread.
int main(int argc, char* argv[]) {
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
