#pragma once
// While one lives, the PostgreSQL engine's waits on this thread are the
// program's own, not the user's (connecting again by itself): they never
// show the box nor take the user's input. A wait that would have needed
// the box gives up instead, as if cancelled, and the attempt is made again
// later.
class PgBackgroundAttempt {
public:
    PgBackgroundAttempt();
    ~PgBackgroundAttempt();
    PgBackgroundAttempt(const PgBackgroundAttempt&) = delete;
    PgBackgroundAttempt& operator=(const PgBackgroundAttempt&) = delete;

    static bool active();
};
