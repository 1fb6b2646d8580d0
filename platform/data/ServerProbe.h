#pragma once
// Finds out, beside the window, whether the database server a connection
// string names takes a login now, so that a program connecting again by
// itself never waits on the window thread for a server that does not
// answer. The engine that serves the string makes it (probeServer in
// EngineFactory.h); destroying it stops the attempt at once.
class ServerProbe {
public:
    enum class State { Trying, Answered, Failed };

    virtual ~ServerProbe() = default;
    virtual State state() const = 0;
};
