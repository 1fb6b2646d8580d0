#pragma once
// Wraps an event handler so that any error it raises ends in the standard
// error box instead of crossing Qt's event loop. The returned slot takes no
// arguments, so it fits any signal.
#include <functional>
#include <utility>

#include "app/Messages.h"

inline auto handler(std::function<void()> body) {
    return [body = std::move(body)] { Guard(body); };
}
