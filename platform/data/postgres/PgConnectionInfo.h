#pragma once
// The PostgreSQL provider's part of a connection string, turned into a libpq
// connection string. Either `Service` (a section of libpq's service file) or
// `Host` with optional `Port`, `Database` and `User`; `SSL Mode`,
// `SSL Root Cert` and `Connect Timeout` as libpq's keywords. Only what the
// string says is passed on: everything else is libpq's to choose from the
// service file, its environment variables and its defaults, as for psql.
// A password never goes here: credentials come from libpq's own password
// file, service file, peer or Kerberos authentication.
#include <optional>
#include <string>
#include <string_view>

class ConnectionString;

struct PgConnectionInfo {
    std::string conninfo;  // keyword='value' pairs for PQconnectdb
    std::string server;    // host[:port] as given; empty when libpq picks the host
    std::string service;   // as given
    std::string user;      // as given; empty lets libpq pick the login name
    // As given (0: no limit); without it libpq's own setting counts.
    std::optional<int> connectTimeoutS;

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
