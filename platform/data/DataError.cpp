/*
 * Builds the data layer's errors and turns exceptions into sentences for the user. Both
 * userMessage forms share the same type checks, and only an EDatabaseError passes its own text
 * through.
 */
#include "DataError.h"

#include <new>

EDatabaseError componentError(const std::string& component, const std::string& message) {
    if (component.empty()) return EDatabaseError(message);
    return EDatabaseError(component + ": " + message);
}

namespace {

std::string unexpectedFault(const std::string& action) {
    return "The program met an unexpected fault and could not " + action + ".";
}

}  // namespace

std::string userMessage(const std::exception& e, const std::string& action) {
    if (dynamic_cast<const EDatabaseError*>(&e)) return e.what();
    if (dynamic_cast<const std::bad_alloc*>(&e)) return "There is not enough memory to " + action + ".";
    return unexpectedFault(action);
}

std::string userMessage(const std::string& action) {
    try {
        // Rethrows the current exception to learn its type; with none in flight this would call
        // std::terminate.
        throw;
    } catch (const std::exception& e) {
        return userMessage(e, action);
    } catch (...) {
        return unexpectedFault(action);
    }
}
