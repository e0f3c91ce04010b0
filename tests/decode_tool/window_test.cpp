#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "decode_stub_control.h"
#include "qstring_printer.h"
#include "startup.h"

namespace {

constexpr int kWaitMs = 5000;

// The program's window, loaded from its resources and shown on the display the tests run on. Runs where the
// program runs from, so the pictures beside it resolve, and binds the stand-in library beside the test program.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(stub.loaded());
        registerDecodeToolTypes();
        engine = std::make_unique<QQmlApplicationEngine>();
        // The test process must outlive the window: watch for the quit request instead of obeying it.
        QObject::disconnect(engine.get(), &QQmlEngine::quit, nullptr, nullptr);
        quitSpy = std::make_unique<QSignalSpy>(engine.get(), &QQmlEngine::quit);
        loadMainWindow(*engine, QUrl(QStringLiteral("qrc:/KestrumAPP/Main.qml")));
        ASSERT_EQ(engine->rootObjects().size(), 1);
        window = qobject_cast<QQuickWindow*>(engine->rootObjects().first());
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    void TearDown() override {
        quitSpy.reset();
        engine.reset();
    }

    QObject* object(const char* name) const {
        QObject* found = window->findChild<QObject*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString text(const char* name) const {
        const QObject* found = object(name);
        return found ? found->property("text").toString() : QStringLiteral("<no such object>");
    }
    QString imageSource(int slot) const {
        return object(QStringLiteral("resultImageChar%1").arg(slot).toLatin1().constData())
            ->property("source")
            .toUrl()
            .toString();
    }
    bool enabled(const char* name) const { return object(name)->property("enabled").toBool(); }
    bool busy() const { return object("progressBarRight")->property("running").toBool(); }

    void click(const char* name) const {
        auto* item = qobject_cast<QQuickItem*>(object(name));
        ASSERT_NE(item, nullptr);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    void type(const QString& typed) const {
        for (const QChar c : typed) QTest::keyClick(window, c.toLatin1());
    }

    void typeInto(const char* name, const QString& typed) const {
        click(name);
        type(typed);
        QTest::keyClick(window, Qt::Key_Return);
    }

    bool waitForVerdict() const {
        return QTest::qWaitFor(
            [&] {
                return text("displayStatus") == QStringLiteral("Decoding completed, please confirm the result...");
            },
            kWaitMs);
    }

    DecodeStubControl stub;
    std::unique_ptr<QQmlApplicationEngine> engine;
    std::unique_ptr<QSignalSpy> quitSpy;
    QQuickWindow* window = nullptr;
};

TEST_F(MainWindowTest, ADetectionShowsTheVerdictAndOneImagePerDecodedCharacterAndCloseWaitsForIt) {
    QObject* controller = object("decodeController");
    typeInto("watermarkInput", QStringLiteral("ab1 hold"));
    EXPECT_EQ(text("watermarkInput"), QStringLiteral("AB1 HOLD"));
    EXPECT_EQ(controller->property("watermarkInput").toString(), QStringLiteral("ab1 hold"));
    typeInto("audioPathInput", QStringLiteral("file:///recordings/scene one.wav"));
    EXPECT_EQ(controller->property("audioPathInput").toString(), QStringLiteral("file:///recordings/scene one.wav"));

    click("startDecode");
    ASSERT_TRUE(QTest::qWaitFor([&] { return stub.activeCalls() == 1; }, kWaitMs));
    EXPECT_TRUE(busy());
    EXPECT_EQ(text("displayStatus"), QStringLiteral("Starting decode, please wait for the result..."));
    for (const char* control : {"watermarkInput", "audioPathInput", "selectAudioFile", "startDecode", "clearInput"}) {
        EXPECT_FALSE(enabled(control)) << control;
    }
    EXPECT_EQ(QStringList({text("progressBarCharD1"), text("progressBarCharE"), text("progressBarCharC"),
                           text("progressBarCharD2"), text("progressBarCharI"), text("progressBarCharN"),
                           text("progressBarCharG")}),
              QStringList({"D", "E", "C", "D", "I", "N", "G"}));

    // Closing during a decode is refused with a notice; the program quits once the verdict is in.
    window->close();
    QTest::qWait(150);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(text("closeClickedText"), QStringLiteral("Application will be closed after decoding finished..."));
    EXPECT_EQ(quitSpy->count(), 0);
    QImage busyShot = window->grabWindow();
    busyShot.save(QStringLiteral(SCREENSHOT_DIR "/decode_tool_busy.png"));

    stub.releaseHeldCall();
    ASSERT_TRUE(waitForVerdict());
    EXPECT_EQ(stub.lastPath(), "/recordings/scene one.wav");
    EXPECT_EQ(text("displayResult1"), QStringLiteral("Decode result as follow: "));
    EXPECT_EQ(text("displayResult2"),
              QStringLiteral("The watermark: ab1 hold is detected from the audio file (Total decoding time: "
                             "1.50seconds)"));
    const QStringList expectedImages = {
        "file:./wmDbWithErr/A.png", "file:./wmDbWithErr/B.png", "file:./wmDbWithErr/1.png", "", "", "", "", ""};
    for (int slot = 1; slot <= 8; ++slot) {
        EXPECT_EQ(imageSource(slot), expectedImages[slot - 1]) << slot;
    }
    // The pictures are found where the program runs: every shown image and the title band are ready.
    const int ready = 1;
    for (int slot = 1; slot <= 3; ++slot) {
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return object(QStringLiteral("resultImageChar%1").arg(slot).toLatin1().constData())
                           ->property("status")
                           .toInt() == ready;
            },
            kWaitMs))
            << slot;
    }
    EXPECT_EQ(object("titleImage")->property("status").toInt(), ready);
    EXPECT_FALSE(busy());
    EXPECT_TRUE(enabled("startDecode"));
    EXPECT_EQ(text("progressBarCharD1"), QString());
    EXPECT_EQ(text("closeClickedText"), QString());
    EXPECT_EQ(quitSpy->count(), 1);

    QTest::qWait(50);
    const QImage verdict = window->grabWindow();
    ASSERT_FALSE(verdict.isNull());
    EXPECT_TRUE(verdict.save(QStringLiteral(SCREENSHOT_DIR "/decode_tool_verdict.png")));
}

TEST_F(MainWindowTest, AnErrorShowsItsSentenceWithoutImagesAndClearInputEmptiesTheWindow) {
    typeInto("watermarkInput", QStringLiteral("code6"));
    typeInto("audioPathInput", QStringLiteral("/recordings/a.wav"));
    click("startDecode");
    ASSERT_TRUE(waitForVerdict());
    EXPECT_EQ(text("displayResult2"), QStringLiteral("Error code: 6. (Input of the watermark need be 0~9 or A~Z)"));
    for (int slot = 1; slot <= 8; ++slot) EXPECT_EQ(imageSource(slot), QString()) << slot;

    click("clearInput");
    for (const char* field :
         {"watermarkInput", "audioPathInput", "displayStatus", "displayResult1", "displayResult2"}) {
        EXPECT_EQ(text(field), QString()) << field;
    }
    EXPECT_EQ(object("decodeController")->property("watermarkInput").toString(), QString());

    // Both fields empty: the library's answer for empty inputs is shown.
    click("startDecode");
    ASSERT_TRUE(waitForVerdict());
    EXPECT_EQ(text("displayResult2"),
              QStringLiteral("Error code: 3. (Inputs of the watermark and the audio path are empty!)"));

    // Closing while idle is accepted at once.
    window->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, kWaitMs));
}

TEST_F(MainWindowTest, AFileChosenInTheDialogIsDecodedFromItsLocalPath) {
    QObject* dialog = object("fileDialog");
    EXPECT_EQ(dialog->property("title").toString(), QStringLiteral("Please choose an audio file"));
    EXPECT_EQ(dialog->property("nameFilters").toStringList(), QStringList{QStringLiteral("Audio files (*.wav)")});
    EXPECT_EQ(dialog->property("currentFolder").toUrl(),
              QUrl::fromLocalFile(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)));

    // A name with a blank and a '#' must survive the trip through the dialog's URL.
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const QString folder = temporary.filePath(QStringLiteral("My Music"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString chosen = folder + QStringLiteral("/take #2.wav");
    ASSERT_TRUE(QFile(chosen).open(QIODevice::WriteOnly));
    dialog->setProperty("currentFolder", QUrl::fromLocalFile(folder));
    click("selectAudioFile");
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->property("visible").toBool(); }, kWaitMs));
    // The dialog lists the folder in the background; pick the only file with the keyboard once it is listed.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QObject* list = window->findChild<QObject*>(QStringLiteral("fileDialogListView"));
            QQuickItem* first = nullptr;
            if (list == nullptr || list->property("count").toInt() != 1 ||
                !QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, first), Q_ARG(int, 0))) {
                return false;
            }
            return first != nullptr && first->property("fileUrl").toUrl() == QUrl::fromLocalFile(chosen);
        },
        kWaitMs));
    QTest::keyClick(window, Qt::Key_Down);
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->property("visible").toBool(); }, kWaitMs));
    EXPECT_EQ(text("audioPathInput"), QUrl::fromLocalFile(chosen).toString());

    typeInto("watermarkInput", QStringLiteral("tavonuma12"));
    click("startDecode");
    ASSERT_TRUE(waitForVerdict());
    EXPECT_EQ(stub.lastPath(), chosen.toStdString());
    EXPECT_EQ(imageSource(8), QStringLiteral("file:./wmDbWithErr/A.png"));
}

TEST_F(MainWindowTest, TextTypedWithoutFinishingTheEditIsStillDecoded) {
    click("watermarkInput");
    type(QStringLiteral("xy9"));
    typeInto("audioPathInput", QStringLiteral("/recordings/a.wav"));
    EXPECT_EQ(object("decodeController")->property("watermarkInput").toString(), QStringLiteral("xy9"));
    click("audioPathInput");
    QTest::keyClick(window, Qt::Key_End);
    type(QStringLiteral("x"));
    click("startDecode");
    ASSERT_TRUE(waitForVerdict());
    EXPECT_EQ(stub.lastPath(), "/recordings/a.wavx");
    EXPECT_EQ(imageSource(1), QStringLiteral("file:./wmDbWithErr/X.png"));
}

}  // namespace
