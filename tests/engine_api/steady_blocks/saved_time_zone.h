#pragma once
// TZ as a test found it, put back when the test ends: the logging engine reads and may set it, and the test program
// runs other tests afterwards.
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace tavonuma::testing {

class SavedTimeZone {
public:
    SavedTimeZone() {
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
    }
    ~SavedTimeZone() {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    SavedTimeZone(const SavedTimeZone&) = delete;
    SavedTimeZone& operator=(const SavedTimeZone&) = delete;

private:
    std::optional<std::string> saved_;
};

}  // namespace tavonuma::testing
