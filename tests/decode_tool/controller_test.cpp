#include "controller.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <memory>

#include "decode_stub_control.h"
#include "decoder.h"
#include "decoder_library.h"
#include "info_log_capture.h"
#include "qstring_printer.h"
#include "race_rounds.h"

namespace {

// How long a wait for the other thread may take at most: a ceiling that only a machine stalled for minutes reaches
// (each wait ends as soon as what it waits for is there).
constexpr int kWaitMs = std::chrono::milliseconds(tolv::testing::kRaceCeiling).count();

// Starts one request the way the window does and waits for its outcome.
void decode(Controller& controller, const QString& watermark, const QString& path) {
    // The wait below treats a state of 0 as still running, so the state is set before the request
    // and a previous request's outcome cannot end the wait early.
    controller.guiSetDecodeState();
    // The emission only queues the request for the decoder's thread (see the GUI-thread test), so
    // the result arrives only while qWaitFor turns the event loop.
    emit controller.operate(watermark, path);
    // A timeout fails the test but returns only from this helper, so the caller's own checks still
    // run afterwards.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.getDecodeState() != 0; }, kWaitMs));
}

class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(stub.loaded()); }

    DecodeStubControl stub;
    InfoLogCapture log;
    // Members are built in declaration order, so the log capture is installed before the
    // controller exists and removed only after the controller is destroyed.
    Controller controller{QStringList{QStringLiteral(DECODE_STUB_PATH)}};
};

// A state of 1 is a failure or a miss and 2 is a detection; a null sentence stands for
// Decoder::libraryFailureSentence().
struct CodeCase {
    const char* watermark;
    int state;
    const char* sentence;
};

TEST_F(ControllerTest, EachLibraryCodeComesBackAsItsSentenceAndState) {
    // In order: a code outside the library's set follows a detection and must not repeat its sentence.
    const CodeCase cases[] = {
        {"code0", 1, "The watermark: code0 is not detected from the audio file (total decoding time: 4.25seconds)"},
        {"ab1 more words", 2,
         "The watermark: ab1 more words is detected from the audio file (Total decoding time: 1.50seconds)"},
        {"code7", 1, nullptr},
        {"code2", 1, "Error code: 2. (The input audio path can not be opened as an audio file, please check!)"},
        {"code3", 1, "Error code: 3. (Inputs of the watermark and the audio path are empty!)"},
        {"code4", 1, "Error code: 4. (Input of the watermark is empty!)"},
        {"code5", 1, "Error code: 5. (Input of the audio path is empty!)"},
        {"code6", 1, "Error code: 6. (Input of the watermark need be 0~9 or A~Z)"},
        {"code1", 2, "The watermark: code1 is detected from the audio file (Total decoding time: 1.50seconds)"},
    };
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(c.watermark);
        decode(controller, QString::fromUtf8(c.watermark), QStringLiteral("/recordings/a.wav"));
        EXPECT_EQ(controller.getDecodeState(), c.state);
        // "code7" is the only case here with a null sentence: 7 names no verdict, so the
        // controller falls back to the library failure sentence.
        const QString expected = c.sentence ? QString::fromUtf8(c.sentence) : Decoder::libraryFailureSentence();
        EXPECT_EQ(controller.getDecodeResult(), expected);
    }
}

TEST_F(ControllerTest, EveryDecodeLogsTextPathCodeAndTimeAndAFailedOneRepeatsThePreviousTime) {
    decode(controller, QStringLiteral("ab1"), QStringLiteral("file:///recordings/a.wav"));
    // The library's code is logged as it came back (1), not as the window state (2), and the file
    // URL is logged after conversion to a local path.
    EXPECT_EQ(log.takeLines(), (QStringList{"\"ab1\"", "\"/recordings/a.wav\"", "1", "\"1.50\""}));
    // Codes 2 to 6 leave the time untouched, so the last figure is logged again.
    decode(controller, QStringLiteral("code2"), QStringLiteral("/missing.wav"));
    // A path that is not a file URL is logged unchanged.
    EXPECT_EQ(log.takeLines(), (QStringList{"\"code2\"", "\"/missing.wav\"", "2", "\"1.50\""}));
}

TEST_F(ControllerTest, FileUrlsReachTheLibraryAsLocalPathsAndTypedTextAsUtf8) {
    struct PathCase {
        const char* given;
        const char* received;
    };
    const PathCase cases[] = {
        {"file:///home/u/a.wav", "/home/u/a.wav"},
        {"file:///home/u/my song 100%25.wav", "/home/u/my song 100%.wav"},
        {"file:///home/\xc3\xbc/\xc3\xa4.wav", "/home/\xc3\xbc/\xc3\xa4.wav"},
        {"/home/u/typed.wav", "/home/u/typed.wav"},
        {"relative/typed.wav", "relative/typed.wav"},
        {"FILE:///home/u/a.wav", "FILE:///home/u/a.wav"},
        {"file:///", "/"},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.given);
        // The watermark holds a non-ASCII letter, so the check below shows that text reaches the
        // library in UTF-8 encoding.
        decode(controller, QStringLiteral("ab1 \u00e4"), QString::fromUtf8(c.given));
        EXPECT_EQ(stub.lastPath(), c.received);
        EXPECT_EQ(stub.lastWatermark(), "ab1 \xc3\xa4");
        const QStringList lines = log.takeLines();
        ASSERT_EQ(lines.size(), 4);
        // The second log line is the path as the library received it, in quotes.
        EXPECT_EQ(lines[1], QLatin1Char('"') + QString::fromUtf8(c.received) + QLatin1Char('"'));
    }
}

TEST(ControllerWithoutLibrary, AMissingLibraryOrExportEndsInStateOneWithoutACall) {
    DecodeStubControl stub;
    ASSERT_TRUE(stub.loaded());
    // The first location does not exist; the second is a library that loads but lacks the
    // decoder's export. Both must fail the same way.
    const QString locations[] = {QStringLiteral("/nonexistent/folder/KestrumDll"), QStringLiteral(NO_EXPORT_PATH)};
    for (const QString& location : locations) {
        SCOPED_TRACE(location.toStdString());
        InfoLogCapture log;
        Controller controller{QStringList{location}};
        const int callsBefore = stub.completedCalls();
        decode(controller, QStringLiteral("ab1"), QStringLiteral("/recordings/a.wav"));
        EXPECT_EQ(controller.getDecodeState(), 1);
        EXPECT_EQ(controller.getDecodeResult(), Decoder::libraryFailureSentence());
        // When binding fails, the watermark, path, code and time lines are never logged; this
        // single line is the only one.
        EXPECT_EQ(log.takeLines(), QStringList{QStringLiteral("function is NOT be load sucessfully!!!")});
        EXPECT_EQ(stub.completedCalls(), callsBefore);
    }
}

TEST(ControllerDefaultSearch, TheLibraryBesideTheProgramIsFoundFirst) {
    // The tests' stand-in library is built beside the test program under the decoder library's own name.
    EXPECT_EQ(defaultDecoderLibraryCandidates().first(),
              QCoreApplication::applicationDirPath() + QStringLiteral("/KestrumDll"));
    // The default constructor searches the default candidates, whose first entry was checked just
    // above.
    Controller controller;
    decode(controller, QStringLiteral("ab1"), QStringLiteral("/recordings/a.wav"));
    EXPECT_EQ(controller.getDecodeState(), 2);
}

TEST_F(ControllerTest, TheGuiThreadKeepsTurningWhileADecodeRuns) {
    const int completedBefore = stub.completedCalls();
    controller.guiSetDecodeState();
    emit controller.operate(QStringLiteral("ab1 hold"), QStringLiteral("/recordings/a.wav"));
    // The request is only queued: the library call has not finished when the emission returns.
    EXPECT_EQ(stub.completedCalls(), completedBefore);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stub.activeCalls() == 1; }, kWaitMs));

    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    // Five ticks of a 5 ms timer can only fire if the GUI thread's event loop keeps running while
    // the call is held.
    timer.start(5);
    // However little time a busy machine gives the GUI thread, it turns while the call is held.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 5; }, kWaitMs));
    EXPECT_EQ(stub.activeCalls(), 1);
    EXPECT_EQ(controller.getDecodeState(), 0);
    EXPECT_FALSE(stub.lastCallWasOnThisThread());

    // Releasing lets the held call return 1, which the controller reports as state 2.
    stub.releaseHeldCall();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.getDecodeState() != 0; }, kWaitMs));
    EXPECT_EQ(controller.getDecodeState(), 2);
}

TEST(ControllerLifetime, DestroyingTheControllerWaitsForTheRunningDecode) {
    DecodeStubControl stub;
    ASSERT_TRUE(stub.loaded());
    auto controller = std::make_unique<Controller>(QStringList{QStringLiteral(DECODE_STUB_PATH)});
    const int completedBefore = stub.completedCalls();
    emit controller->operate(QStringLiteral("ab1 slow"), QStringLiteral("/recordings/a.wav"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return stub.activeCalls() == 1; }, kWaitMs));
    // The checks below pass only if destruction returned after the running call had finished: no
    // call is active and one more has completed.
    controller.reset();
    EXPECT_EQ(stub.activeCalls(), 0);
    EXPECT_EQ(stub.completedCalls(), completedBefore + 1);
}

TEST(ControllerProperties, SettersNotifyOnlyOnChangeAndANewAudioPathIsLogged) {
    InfoLogCapture log;
    Controller controller{QStringList{QStringLiteral(DECODE_STUB_PATH)}};
    QSignalSpy watermarkSpy(&controller, &Controller::watermarkInputChanged);
    QSignalSpy pathSpy(&controller, &Controller::audioPathInputChanged);
    controller.setWatermarkInput(QStringLiteral("ab1"));
    controller.setWatermarkInput(QStringLiteral("ab1"));
    controller.setAudioPathInput(QStringLiteral("file:///home/u/a.wav"));
    controller.setAudioPathInput(QStringLiteral("file:///home/u/a.wav"));
    EXPECT_EQ(watermarkSpy.count(), 1);
    EXPECT_EQ(pathSpy.count(), 1);
    EXPECT_EQ(controller.watermarkInput(), QStringLiteral("ab1"));
    // Setting the path logs it once, as given; the file URL is not converted here.
    EXPECT_EQ(log.takeLines(), QStringList{QStringLiteral("\"file:///home/u/a.wav\"")});
    QSignalSpy sendSpy(&controller, &Controller::sendData);
    // The emitted signal carries the current inputs unchanged, still as a file URL.
    controller.sendDataToDecoder();
    ASSERT_EQ(sendSpy.count(), 1);
    EXPECT_EQ(sendSpy.at(0).at(0).toString(), QStringLiteral("ab1"));
    EXPECT_EQ(sendSpy.at(0).at(1).toString(), QStringLiteral("file:///home/u/a.wav"));
}

TEST(DecoderDirect, ClearedDecoderHasNoVerdictToReport) {
    Decoder decoder{QStringList{QStringLiteral(DECODE_STUB_PATH)}};
    QSignalSpy sent(&decoder, &Decoder::sendData);
    // Called directly, decodeFunc runs on this thread and emits sendData once; its second argument
    // is the window state, 2 for a detection.
    decoder.decodeFunc(QStringLiteral("ab1"), QStringLiteral("/recordings/a.wav"));
    ASSERT_EQ(sent.count(), 1);
    EXPECT_EQ(sent.at(0).at(1).toInt(), 2);
    decoder.clear();
    EXPECT_TRUE(decoder.watermarkInput().isEmpty());
    EXPECT_TRUE(decoder.audioPathInput().isEmpty());
    // After clear the code is -1, which names no verdict: never the earlier detection.
    EXPECT_EQ(decoder.getDecodeResult(), Decoder::libraryFailureSentence());
}

}  // namespace
