#pragma once

#include <QUrl>

class QQmlApplicationEngine;

// Makes Decoder and Controller creatable from QML as "com.decoder" 1.0 and "com.controller" 1.0.
void registerDecodeToolTypes();

// Loads the main window into the engine. When the window cannot be created the running event loop ends with
// exit code -1 (the failure is delivered queued, so it takes effect once the loop runs).
void loadMainWindow(QQmlApplicationEngine& engine, const QUrl& windowUrl);
