#pragma once
// While one lives, the engines' waits on this thread are the
// program's own, not the user's (connecting again by itself): they never
// show the box nor take the user's input. A wait that would have needed
// the box gives up instead, as if cancelled, and the attempt is made again
// later.
class BackgroundAttempt {
public:
    BackgroundAttempt();
    ~BackgroundAttempt();
    BackgroundAttempt(const BackgroundAttempt&) = delete;
    BackgroundAttempt& operator=(const BackgroundAttempt&) = delete;

    static bool active();
};
