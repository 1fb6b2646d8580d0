#include "DataError.h"

EDatabaseError componentError(const std::string& component, const std::string& message) {
    if (component.empty()) return EDatabaseError(message);
    return EDatabaseError(component + ": " + message);
}
