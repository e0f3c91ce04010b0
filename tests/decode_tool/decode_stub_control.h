#pragma once

#include <QLibrary>
#include <QString>
#include <array>
#include <string>
#include <utility>

// Watches and steers the stand-in decoder library the tests build (see decode_stub.cpp).
class DecodeStubControl {
public:
    DecodeStubControl() : library_(QStringLiteral(DECODE_STUB_PATH)) {
        active_ = reinterpret_cast<int (*)()>(library_.resolve("stubActiveCalls"));
        completed_ = reinterpret_cast<int (*)()>(library_.resolve("stubCompletedCalls"));
        release_ = reinterpret_cast<void (*)()>(library_.resolve("stubReleaseHeldCall"));
        lastArguments_ = reinterpret_cast<void (*)(char*, char*, int)>(library_.resolve("stubLastArguments"));
        lastOnThisThread_ = reinterpret_cast<bool (*)()>(library_.resolve("stubLastCallWasOnThisThread"));
    }

    bool loaded() const { return active_ && completed_ && release_ && lastArguments_ && lastOnThisThread_; }
    int activeCalls() const { return active_(); }
    int completedCalls() const { return completed_(); }
    void releaseHeldCall() const { release_(); }
    bool lastCallWasOnThisThread() const { return lastOnThisThread_(); }
    std::string lastWatermark() const { return lastArguments().first; }
    std::string lastPath() const { return lastArguments().second; }

private:
    std::pair<std::string, std::string> lastArguments() const {
        std::array<char, 1024> watermark{};
        std::array<char, 1024> path{};
        lastArguments_(watermark.data(), path.data(), static_cast<int>(watermark.size()));
        // Each string is read up to the terminating NUL that stubLastArguments always writes.
        return {watermark.data(), path.data()};
    }

    QLibrary library_;
    int (*active_)() = nullptr;
    int (*completed_)() = nullptr;
    void (*release_)() = nullptr;
    void (*lastArguments_)(char*, char*, int) = nullptr;
    bool (*lastOnThisThread_)() = nullptr;
};
