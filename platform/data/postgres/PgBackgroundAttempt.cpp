#include "PgBackgroundAttempt.h"

namespace {
thread_local int attempts = 0;
}  // namespace

PgBackgroundAttempt::PgBackgroundAttempt() { ++attempts; }

PgBackgroundAttempt::~PgBackgroundAttempt() { --attempts; }

bool PgBackgroundAttempt::active() { return attempts > 0; }
