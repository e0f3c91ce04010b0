/*
 * Joins the QML window to a Decoder on a worker thread. The constructor creates the decoder, moves
 * it to workerThread, connects operate to decodeFunc and the decoder's sendData to getData, then
 * starts the thread; the destructor quits the thread and joins it. The setters store a value and
 * notify only when it changes. sendDataToDecoder emits sendData with both inputs. getData fills
 * the state and the sentence, which the window reads through the getters and resets with
 * guiSetDecodeState.
 */
#include "controller.h"

#include <QDebug>
#include <utility>

#include "decoder.h"
#include "decoder_library.h"

Controller::Controller(QObject* parent) : Controller(defaultDecoderLibraryCandidates(), parent) {}

Controller::Controller(QStringList decoderLibraryCandidates, QObject* parent) : QObject(parent) {
    // The decoder has no parent: it belongs to the worker thread, which deletes it when its loop ends.
    auto* decoder = new Decoder(std::move(decoderLibraryCandidates));
    decoder->moveToThread(&workerThread);
    // Deletion is queued to the decoder's own thread and runs once its loop ends, after the
    // destructor has called quit.
    connect(&workerThread, &QThread::finished, decoder, &QObject::deleteLater);
    // The sender and receiver live on different threads, so these connections are queued and
    // getData runs on the GUI thread.
    connect(decoder, &Decoder::sendData, this, &Controller::getData);
    connect(this, &Controller::operate, decoder, &Decoder::decodeFunc);
    workerThread.start();
}

Controller::~Controller() {
    workerThread.quit();
    workerThread.wait();
}

void Controller::setWatermarkInput(const QString& text) {
    if (text == watermarkInput_) return;
    watermarkInput_ = text;
    emit watermarkInputChanged();
}

void Controller::setAudioPathInput(const QString& path) {
    if (path == audioPathInput_) return;
    audioPathInput_ = path;
    qInfo() << audioPathInput_;
    emit audioPathInputChanged();
}

void Controller::sendDataToDecoder() { emit sendData(watermarkInput_, audioPathInput_); }

// 0 is the state before any result; the decoder sends 1 or 2.
void Controller::guiSetDecodeState() { decodeState_ = 0; }

int Controller::getDecodeState() const { return decodeState_; }

QString Controller::getDecodeResult() const { return resultDes_; }

void Controller::getData(QString resultDes, int state) {
    resultDes_ = std::move(resultDes);
    decodeState_ = state;
}
