/*
 * Fills a table of libpq function pointers at run time, so that the program itself needs no link
 * to the library. The first call of pq() runs load(), which opens the shared library and looks up
 * each name of a fixed table; later calls hand back the same filled table. A failure at either
 * step is thrown as EDatabaseError.
 */
#include "PgLibrary.h"

#include <dlfcn.h>

#include <string>

#include "DataError.h"

namespace {

PgLibrary load() {
    // RTLD_NOW settles the library's own symbols here, so a broken installation fails at this call
    // and not in the middle of a later one; RTLD_LOCAL keeps its symbols out of the lookups of
    // other libraries.
    void* handle = dlopen("libpq.so.5", RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        throw EDatabaseError("The PostgreSQL client library (libpq.so.5, Debian package libpq5) could not be loaded.");
    PgLibrary lib;
    struct Entry {
        const char* name;
        void** slot;
    };
    // Each slot points into lib, so the loop below fills the struct through this table. The casts
    // switch off type checking: a name must stand beside the member of the same name, and a member
    // without an entry here stays nullptr.
    const Entry entries[] = {
        {"PQbackendPID", reinterpret_cast<void**>(&lib.PQbackendPID)},
        {"PQcancel", reinterpret_cast<void**>(&lib.PQcancel)},
        {"PQclear", reinterpret_cast<void**>(&lib.PQclear)},
        {"PQconnectPoll", reinterpret_cast<void**>(&lib.PQconnectPoll)},
        {"PQconnectStart", reinterpret_cast<void**>(&lib.PQconnectStart)},
        {"PQconninfo", reinterpret_cast<void**>(&lib.PQconninfo)},
        {"PQconninfoFree", reinterpret_cast<void**>(&lib.PQconninfoFree)},
        {"PQconnectionNeedsPassword", reinterpret_cast<void**>(&lib.PQconnectionNeedsPassword)},
        {"PQconsumeInput", reinterpret_cast<void**>(&lib.PQconsumeInput)},
        {"PQdb", reinterpret_cast<void**>(&lib.PQdb)},
        {"PQerrorMessage", reinterpret_cast<void**>(&lib.PQerrorMessage)},
        {"PQfinish", reinterpret_cast<void**>(&lib.PQfinish)},
        {"PQfreeCancel", reinterpret_cast<void**>(&lib.PQfreeCancel)},
        {"PQfreemem", reinterpret_cast<void**>(&lib.PQfreemem)},
        {"PQgetCancel", reinterpret_cast<void**>(&lib.PQgetCancel)},
        {"PQgetCopyData", reinterpret_cast<void**>(&lib.PQgetCopyData)},
        {"PQgetResult", reinterpret_cast<void**>(&lib.PQgetResult)},
        {"PQgetisnull", reinterpret_cast<void**>(&lib.PQgetisnull)},
        {"PQgetlength", reinterpret_cast<void**>(&lib.PQgetlength)},
        {"PQgetvalue", reinterpret_cast<void**>(&lib.PQgetvalue)},
        {"PQhost", reinterpret_cast<void**>(&lib.PQhost)},
        {"PQisBusy", reinterpret_cast<void**>(&lib.PQisBusy)},
        {"PQnfields", reinterpret_cast<void**>(&lib.PQnfields)},
        {"PQnotifies", reinterpret_cast<void**>(&lib.PQnotifies)},
        {"PQntuples", reinterpret_cast<void**>(&lib.PQntuples)},
        {"PQport", reinterpret_cast<void**>(&lib.PQport)},
        {"PQresultErrorField", reinterpret_cast<void**>(&lib.PQresultErrorField)},
        {"PQresultStatus", reinterpret_cast<void**>(&lib.PQresultStatus)},
        {"PQsendQuery", reinterpret_cast<void**>(&lib.PQsendQuery)},
        {"PQsendQueryParams", reinterpret_cast<void**>(&lib.PQsendQueryParams)},
        {"PQsetNoticeProcessor", reinterpret_cast<void**>(&lib.PQsetNoticeProcessor)},
        {"PQsocket", reinterpret_cast<void**>(&lib.PQsocket)},
        {"PQstatus", reinterpret_cast<void**>(&lib.PQstatus)},
        {"PQtransactionStatus", reinterpret_cast<void**>(&lib.PQtransactionStatus)},
        {"PQuser", reinterpret_cast<void**>(&lib.PQuser)},
    };
    for (const Entry& e : entries) {
        *e.slot = dlsym(handle, e.name);
        // One missing function fails the whole load, so callers need not test single pointers.
        if (!*e.slot) throw EDatabaseError(std::string("The PostgreSQL client library lacks ") + e.name + ".");
    }
    return lib;  // the library stays loaded for the life of the program
}

}  // namespace

const PgLibrary& pq() {
    // Initialised once even when several threads call at the same time; if load() throws, the next
    // call tries again.
    static const PgLibrary lib = load();
    return lib;
}
