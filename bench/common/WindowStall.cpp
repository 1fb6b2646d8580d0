/*
 * Reads a CPU clock as seconds and picks single figures out of the probe's line.
 */
#include "WindowStall.h"

namespace bench {

double threadCpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

QString probeFigure(const QString& line, const QString& name) {
    // Including the '=' stops a name from matching a longer one that begins the same way.
    for (const QString& pair : line.split(' '))
        if (pair.startsWith(name + '=')) return pair.mid(name.size() + 1);
    return QStringLiteral("n/a");
}

}  // namespace bench
