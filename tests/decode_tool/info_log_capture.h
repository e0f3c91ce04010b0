/*
 * Installs one static handler that keeps only info-level messages, in a single process-wide list
 * behind a single mutex, so lines logged from the decoder thread are collected too. Construction
 * clears the list and destruction restores the previous handler. takeLines empties the list, so
 * each call returns only the lines logged since the previous call.
 */
#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Collects the info lines written through Qt's log, from any thread, while it exists.
class InfoLogCapture {
public:
    InfoLogCapture() {
        QMutexLocker lock(&mutex());
        lines().clear();
        previous_ = qInstallMessageHandler(&InfoLogCapture::handle);
    }
    ~InfoLogCapture() { qInstallMessageHandler(previous_); }

    QStringList takeLines() const {
        QMutexLocker lock(&mutex());
        QStringList taken = lines();
        lines().clear();
        return taken;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type != QtInfoMsg) return;
        QMutexLocker lock(&mutex());
        lines().append(message);
    }
    static QMutex& mutex() {
        static QMutex instance;
        return instance;
    }
    static QStringList& lines() {
        static QStringList instance;
        return instance;
    }

    QtMessageHandler previous_ = nullptr;
};
