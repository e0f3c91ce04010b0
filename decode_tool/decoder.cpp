/*
 * Turns a decode request into one call of the library's startDecode and a sentence for the window.
 * decodeFunc stores the inputs, binds startDecode again for each request, turns a file URL into a
 * local path and calls the library. getDecodeResult maps the returned code to a sentence.
 * decodeFunc then emits sendData with that sentence and 2 for a detection or 1 otherwise. When no
 * library can be bound, the failure sentence goes out with state 1. clear resets the request state
 * but keeps the library candidates.
 */
#include "decoder.h"

#include <QDebug>
#include <QUrl>
#include <utility>

#include "decoder_library.h"

namespace {
// Outcome states the window polls for.
constexpr int kFinishedWithoutDetection = 1;
// Both values differ from the 0 the controller holds before any result arrives.
constexpr int kDetected = 2;

// Two decimals: 1.5f becomes "1.50".
QString seconds(float value) { return QString::number(value, 'f', 2); }
}  // namespace

Decoder::Decoder(QObject* parent) : Decoder(defaultDecoderLibraryCandidates(), parent) {}

Decoder::Decoder(QStringList libraryCandidates, QObject* parent)
    : QObject(parent), libraryCandidates_(std::move(libraryCandidates)) {}

void Decoder::setWatermarkInput(const QString& text) {
    if (text == watermarkInput_) return;
    watermarkInput_ = text;
    emit watermarkInputChanged();
}

void Decoder::setAudioPathInput(const QString& path) {
    if (path == audioPathInput_) return;
    audioPathInput_ = path;
    emit audioPathInputChanged();
}

QString Decoder::libraryFailureSentence() {
    return QStringLiteral(
        "Error: the decoder library KestrumDll is missing or gave no valid answer, "
        "please check the installation!");
}

QString Decoder::getDecodeResult() {
    switch (decodeState_) {
        case KESTRUM_NOT_DETECTED:
            decodeResult_ = QStringLiteral("The watermark: ") + watermarkInput_ +
                            QStringLiteral(" is not detected from the audio file (total decoding time: ") +
                            seconds(decodeTime_) + QStringLiteral("seconds)");
            break;
        case KESTRUM_DETECTED:
            decodeResult_ = QStringLiteral("The watermark: ") + watermarkInput_ +
                            QStringLiteral(" is detected from the audio file (Total decoding time: ") +
                            seconds(decodeTime_) + QStringLiteral("seconds)");
            break;
        case KESTRUM_CANNOT_OPEN:
            decodeResult_ = QStringLiteral(
                "Error code: 2. (The input audio path can not be opened as an audio file, please check!)");
            break;
        case KESTRUM_INPUTS_EMPTY:
            decodeResult_ = QStringLiteral("Error code: 3. (Inputs of the watermark and the audio path are empty!)");
            break;
        case KESTRUM_WATERMARK_EMPTY:
            decodeResult_ = QStringLiteral("Error code: 4. (Input of the watermark is empty!)");
            break;
        case KESTRUM_PATH_EMPTY:
            decodeResult_ = QStringLiteral("Error code: 5. (Input of the audio path is empty!)");
            break;
        case KESTRUM_INVALID_CHARACTER:
            decodeResult_ = QStringLiteral("Error code: 6. (Input of the watermark need be 0~9 or A~Z)");
            break;
        default:
            // Never the previous request's sentence: a stale "is detected" would report a verdict nobody made.
            decodeResult_ = libraryFailureSentence();
            break;
    }
    return decodeResult_;
}

void Decoder::clear() {
    watermarkInput_.clear();
    audioPathInput_.clear();
    decodeResult_.clear();
    decodeState_ = -1;
    decodeTime_ = 0.0f;
}

void Decoder::decodeFunc(QString wmIn, QString apIn) {
    watermarkInput_ = std::move(wmIn);
    audioPathInput_ = std::move(apIn);

    // Binding is repeated for every request, so a library that was missing at one request can be
    // found at the next.
    const StartDecodeFunction startDecode = bindStartDecode(libraryCandidates_);
    // These byte arrays must live until startDecode returns, because only their constData pointers
    // are passed.
    const QByteArray watermark = watermarkInput_.toUtf8();
    // A file dialog hands over a URL; its local path must stay absolute, and percent-escapes are undone.
    if (audioPathInput_.startsWith(QLatin1String("file:///"))) {
        audioPathInput_ = QUrl(audioPathInput_).toLocalFile();
    }
    const QByteArray audioPath = audioPathInput_.toUtf8();

    // A missing library is reported as finished without detection, never as a detection.
    if (startDecode == nullptr) {
        qInfo().noquote() << "function is NOT be load sucessfully!!!";
        decodeResult_ = libraryFailureSentence();
        emit sendData(decodeResult_, kFinishedWithoutDetection);
        return;
    }

    // The library writes the elapsed seconds into decodeTime_ through the pointer.
    decodeState_ = startDecode(watermark.constData(), audioPath.constData(), &decodeTime_);
    qInfo() << watermarkInput_;
    qInfo() << audioPathInput_;
    qInfo() << decodeState_;
    qInfo() << seconds(decodeTime_);

    // The returned string is not used here; the call's effect is that it stores decodeResult_.
    getDecodeResult();
    // Only KESTRUM_DETECTED becomes 2; not detected and every error code become 1.
    emit sendData(decodeResult_, decodeState_ == KESTRUM_DETECTED ? kDetected : kFinishedWithoutDetection);
}
