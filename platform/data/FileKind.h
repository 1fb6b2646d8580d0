#pragma once
// What a path names when it is not a regular file. Opening a named pipe
// for reading waits for a writer that may never come, and a device may
// never end: such paths are refused before they are opened.
#include <sys/types.h>

// "a folder", "a named pipe (FIFO)", "a socket", "a device" or "a special
// file"; nullptr for a regular file.
const char* notRegularFile(mode_t mode);
