/*
 * Runs the controller against the real decoder library at REAL_DECODER_PATH. A generated noise
 * recording serves as a file that opens as audio but carries no watermark. Each case starts a
 * request the way the window does, then compares the state and the beginning of the sentence, so
 * the measured decoding time is left out.
 */
#include <gtest/gtest.h>

#include <QDataStream>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include "controller.h"
#include "qstring_printer.h"

namespace {

// Writes two seconds of mono 16-bit noise at 16000 Hz: a valid recording that carries no watermark.
bool writeNoiseWav(const QString& path) {
    constexpr quint32 rate = 16000;
    constexpr quint32 samples = 2 * rate;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    // The RIFF size counts everything after this field: 36 header bytes plus the data. Here 32000
    // samples of 2 bytes give 64000 data bytes and a size of 64036.
    out << quint32(36 + samples * 2);
    out.writeRawData("WAVE", 4);
    out.writeRawData("fmt ", 4);
    // fmt chunk: 16 bytes long, PCM format 1, one channel, 16000 Hz, 32000 bytes per second,
    // 2-byte blocks, 16 bits per sample.
    out << quint32(16) << quint16(1) << quint16(1) << rate << quint32(rate * 2) << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(samples * 2);
    // A fixed seed writes the same noise on every run.
    QRandomGenerator noise(7);
    // bounded() excludes the upper end, so samples lie in [-8000, 7999], well inside the 16-bit
    // range.
    for (quint32 i = 0; i < samples; ++i) out << qint16(noise.bounded(-8000, 8000));
    return out.status() == QDataStream::Ok;
}

// The decoder library itself behind the controller: its answers reach the window as the right sentences.
TEST(RealDecoderLibrary, ItsAnswersComeBackAsTheirSentences) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString noise = folder.filePath(QStringLiteral("noise.wav"));
    ASSERT_TRUE(writeNoiseWav(noise));

    struct Case {
        QString watermark;
        QString path;
        int state;
        QString sentenceStart;
    };
    // The cases include a watermark of spaces only, which must count as empty (code 4), and a file
    // that does not exist (code 2).
    const Case cases[] = {
        {"", "", 1, "Error code: 3. (Inputs of the watermark and the audio path are empty!)"},
        {"  ", noise, 1, "Error code: 4. (Input of the watermark is empty!)"},
        {"ab1", "", 1, "Error code: 5. (Input of the audio path is empty!)"},
        {"ab-1", noise, 1, "Error code: 6. (Input of the watermark need be 0~9 or A~Z)"},
        {"ab1", folder.filePath(QStringLiteral("missing.wav")), 1,
         "Error code: 2. (The input audio path can not be opened as an audio file, please check!)"},
        {"ab1", QUrl::fromLocalFile(noise).toString(), 1,
         "The watermark: ab1 is not detected from the audio file (total decoding time: "},
#ifdef MARKED_WAV_PATH
        // A recording the example host rendered with this text through the watermark writer.
        {"z3ntar0", QUrl::fromLocalFile(QStringLiteral(MARKED_WAV_PATH)).toString(), 2,
         "The watermark: z3ntar0 is detected from the audio file (Total decoding time: "},
#endif
    };
    Controller controller{QStringList{QStringLiteral(REAL_DECODER_PATH)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.watermark.toStdString() + " | " + c.path.toStdString());
        controller.guiSetDecodeState();
        emit controller.operate(c.watermark, c.path);
        // The wait allows up to two minutes for each case, since here the real library does the
        // decoding.
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller.getDecodeState() != 0; }, 120000));
        EXPECT_EQ(controller.getDecodeState(), c.state);
        EXPECT_TRUE(controller.getDecodeResult().startsWith(c.sentenceStart))
            << controller.getDecodeResult().toStdString();
    }
}

}  // namespace
