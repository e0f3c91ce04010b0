#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

// The window's one partner. Lives on the GUI thread and owns the worker thread on which a Decoder serves decode
// requests one at a time; the two meet only through queued signals, so the window never waits for a decode.
class Controller : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString watermarkInput READ watermarkInput WRITE setWatermarkInput NOTIFY watermarkInputChanged)
    Q_PROPERTY(QString audioPathInput READ audioPathInput WRITE setAudioPathInput NOTIFY audioPathInputChanged)

public:
    explicit Controller(QObject* parent = nullptr);
    // The worker binds the decoder library from these names instead of the default search.
    explicit Controller(QStringList decoderLibraryCandidates, QObject* parent = nullptr);
    // Stops the worker's event loop and waits for it: a running decode finishes first.
    ~Controller() override;

    QString watermarkInput() const { return watermarkInput_; }
    void setWatermarkInput(const QString& text);
    QString audioPathInput() const { return audioPathInput_; }
    void setAudioPathInput(const QString& path);

    Q_INVOKABLE void sendDataToDecoder();
    Q_INVOKABLE void guiSetDecodeState();
    Q_INVOKABLE int getDecodeState() const;
    Q_INVOKABLE QString getDecodeResult() const;

signals:
    void watermarkInputChanged();
    void audioPathInputChanged();
    void sendData(QString watermarkInput_, QString audioPathInput_);
    void operate(QString watermarkInput_, QString audioPathInput_);

public slots:
    void getData(QString resultDes, int state);

private:
    QThread workerThread;
    QString watermarkInput_;
    QString audioPathInput_;
    int decodeState_ = 0;
    QString resultDes_;
};
