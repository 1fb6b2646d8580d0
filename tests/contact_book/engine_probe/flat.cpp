// Must not build: the programs see the data core, never an engine.
#include "SqliteEngine.h"
