// The engines this program links, in the order they are tried: engines that
// recognise their files come before SQLite, which takes any file and reports
// one that is not a database. Adding an engine is one line here.
#include "EngineFactory.h"
#include "JetEngine.h"
#include "PostgresEngine.h"
#include "SqliteEngine.h"

const std::vector<EngineEntry>& engineList() {
    static const std::vector<EngineEntry> list = {jetEngine(), sqliteEngine(), postgresEngine()};
    return list;
}
