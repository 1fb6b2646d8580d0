// Prints the application object's ExeName(), for tests that start this
// program through links and relative paths.
#include "TApplication.h"

#include <cstdio>

int main(int argc, char** argv) {
    TApplication application(argc, argv);
    std::puts(Application->ExeName().toLocal8Bit().constData());
    return 0;
}
