#include "BackgroundAttempt.h"

namespace {
thread_local int attempts = 0;
}  // namespace

BackgroundAttempt::BackgroundAttempt() { ++attempts; }

BackgroundAttempt::~BackgroundAttempt() { --attempts; }

bool BackgroundAttempt::active() { return attempts > 0; }
