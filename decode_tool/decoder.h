#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QStringList>

// Runs decode requests against the decoder library. Lives on the controller's worker thread: every member is
// touched only there, and results leave through the queued sendData signal.
class Decoder : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString watermarkInput READ watermarkInput WRITE setWatermarkInput NOTIFY watermarkInputChanged)
    Q_PROPERTY(QString audioPathInput READ audioPathInput WRITE setAudioPathInput NOTIFY audioPathInputChanged)

public:
    explicit Decoder(QObject* parent = nullptr);
    // Binds the library from these names instead of the default search (the program's folder, then by name).
    explicit Decoder(QStringList libraryCandidates, QObject* parent = nullptr);

    QString watermarkInput() const { return watermarkInput_; }
    void setWatermarkInput(const QString& text);
    QString audioPathInput() const { return audioPathInput_; }
    void setAudioPathInput(const QString& path);

    // The sentence for the last library code; also stored as the current result.
    Q_INVOKABLE QString getDecodeResult();
    Q_INVOKABLE void clear();

    // Shown when the library cannot be bound or answers with a code it does not define.
    static QString libraryFailureSentence();

signals:
    void watermarkInputChanged();
    void audioPathInputChanged();
    void decodeResultReady();
    void sendData(QString decodeDescirpt_, int state);
    void getData(QString watermarkInput_, QString audioPathInput_);

public slots:
    void decodeFunc(QString wmIn, QString apIn);

private:
    QString watermarkInput_;
    QString audioPathInput_;
    int decodeState_ = 0;
    float decodeTime_ = 0.0f;
    QString decodeResult_;
    QStringList libraryCandidates_;
};
