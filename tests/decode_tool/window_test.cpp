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
#include <algorithm>
#include <chrono>
#include <memory>

#include "decode_stub_control.h"
#include "decoder.h"
#include "qstring_printer.h"
#include "race_rounds.h"
#include "startup.h"

namespace {

// How long a wait for the other thread may take at most: a ceiling that only a machine stalled for minutes reaches
// (each wait ends as soon as what it waits for is there).
constexpr int kWaitMs = std::chrono::milliseconds(tolv::testing::kRaceCeiling).count();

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

// Pixels of the result text's colour (#00b5e2, and its anti-aliased blends with the light background).
bool isResultInk(QRgb pixel) { return qRed(pixel) < 200 && qBlue(pixel) > qRed(pixel) + 30; }

int inkInColumns(const QImage& shot, int top, int bottom, int left, int right) {
    int count = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, shot.height()); ++y) {
        for (int x = std::max(left, 0); x < std::min(right, shot.width()); ++x) {
            if (isResultInk(shot.pixel(x, y))) ++count;
        }
    }
    return count;
}

TEST_F(MainWindowTest, EverySentenceTheToolCanShowFitsTheWindow) {
    // The stand-in answers by the first word: CODE<n> gives code n, code 7 stands for a library that answered
    // nothing usable, which shows the same sentence as a missing library or export.
    struct SentenceCase {
        const char* typed;
        const char* screenshot;
    };
    const SentenceCase cases[] = {
        {"code7", "decode_tool_library_failure.png"},
        {"code2", "decode_tool_code2.png"},
        {"code0 then a long tail of further words typed into the field", "decode_tool_long_not_detected.png"},
        {"longwatermark0123456789abcdefghijklmnopqrstuvwxyz", "decode_tool_long_detected.png"},
        {"code3", nullptr},
        {"code4", nullptr},
        {"code5", nullptr},
        {"code6", nullptr},
    };
    auto* label = qobject_cast<QQuickItem*>(object("displayResult2"));
    ASSERT_NE(label, nullptr);
    typeInto("audioPathInput", QStringLiteral("/recordings/a.wav"));
    for (const SentenceCase& c : cases) {
        SCOPED_TRACE(c.typed);
        click("watermarkInput");
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        type(QString::fromLatin1(c.typed));
        QTest::keyClick(window, Qt::Key_Return);
        click("startDecode");
        ASSERT_TRUE(waitForVerdict());
        ASSERT_FALSE(text("displayResult2").isEmpty());
        if (QString::fromLatin1(c.typed) == QStringLiteral("code7")) {
            EXPECT_EQ(text("displayResult2"), Decoder::libraryFailureSentence());
        }

        // The whole sentence is laid out inside the label: nothing elided, nothing outside its box.
        EXPECT_FALSE(label->property("truncated").toBool());
        EXPECT_LE(label->property("contentWidth").toReal(), label->width());
        EXPECT_LE(label->property("contentHeight").toReal(), label->height());

        // And on screen: the sentence's ink lies within the label, none in the window's margins beside it. The busy
        // indicator has faded out by then.
        QTest::qWait(300);
        const QImage shot = window->grabWindow();
        ASSERT_FALSE(shot.isNull());
        const qreal scale = shot.width() / qreal(window->width());
        const QRectF box = label->mapRectToScene(QRectF(0, 0, label->width(), label->height()));
        const int top = qRound(box.top() * scale), bottom = qRound(box.bottom() * scale);
        const int left = qRound(box.left() * scale), right = qRound(box.right() * scale);
        EXPECT_GT(inkInColumns(shot, top, bottom, left, right), 0);
        EXPECT_EQ(inkInColumns(shot, top, bottom, 0, left), 0);
        EXPECT_EQ(inkInColumns(shot, top, bottom, right, shot.width()), 0);
        if (c.screenshot != nullptr) {
            EXPECT_TRUE(shot.save(QStringLiteral(SCREENSHOT_DIR "/") + QString::fromLatin1(c.screenshot)));
        }
    }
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
