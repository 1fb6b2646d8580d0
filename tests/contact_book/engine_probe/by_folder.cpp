// Must not build: no include path of the programs reaches an engine's folder.
#include "data/postgres/PgSession.h"
