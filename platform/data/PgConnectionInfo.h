#pragma once
// The PostgreSQL provider's part of a connection string, turned into a libpq
// connection string. Either `Service` (a section of libpq's service file) or
// `Host` with optional `Port`, `Database` and `User`; `SSL Mode` and
// `SSL Root Cert` choose TLS as libpq does (prefer unless told otherwise).
// A password never goes here: credentials come from libpq's own password
// file, service file, peer or Kerberos authentication.
#include <string>
#include <string_view>

class ConnectionString;

struct PgConnectionInfo {
    std::string conninfo;  // keyword='value' pairs for PQconnectdb
    std::string server;    // what messages call the server: host[:port] or the service
    std::string user;      // as given; empty lets libpq pick the login name
    int connectTimeoutS = 10;  // 0: no limit (the user may still cancel)

    // Throws EDatabaseError (without component) for a password, an unknown
    // setting, a bad SSL mode or neither service nor host. Never repeats a
    // password in a message.
    static PgConnectionInfo from(const ConnectionString& settings);
};

// Whether the provider named is the PostgreSQL one (any case).
bool isPostgresProvider(std::string_view provider);

// Whether a connection string's raw text seems to hold a password setting;
// such text is never repeated in a message, even when malformed.
bool mentionsPassword(std::string_view text);

// What to say when a connection string holds a password.
extern const char* const kPasswordRefused;
