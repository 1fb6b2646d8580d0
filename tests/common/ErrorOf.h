#pragma once
// What a test most often asks of an action: the data layer's message it
// ended with, or "(no error)".
#include <functional>
#include <string>

#include "DataError.h"

inline std::string errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EDatabaseError& e) {
        return e.what();
    }
    return "(no error)";
}
