#include "PgConnectionInfo.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "ConnectionString.h"
#include "DataError.h"
#include "TextFold.h"

const char* const kPasswordRefused =
    "The connection string holds a password; a password never goes into the connection string or the "
    "settings. Put it in libpq's password file (~/.pgpass, or the file PGPASSFILE names) or its service "
    "file (~/.pg_service.conf), or let the server trust peer or Kerberos authentication.";

namespace {

// Spelling-insensitive key: case, blanks and underscores ignored.
std::string normalKey(std::string_view key) {
    std::string out;
    for (const char c : key) {
        if (c != ' ' && c != '_' && c != '\t')
            out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return out;
}

struct KeyMap {
    const char* name;     // normalised spelling in the connection string
    const char* keyword;  // libpq's keyword, or nullptr: accepted and ignored
};

// The settings this provider takes, in ADO's and libpq's spellings.
constexpr std::array<KeyMap, 17> kKeys = {{
    {"provider", nullptr},
    {"persistsecurityinfo", nullptr},
    {"service", "service"},
    {"host", "host"},
    {"server", "host"},
    {"datasource", "host"},
    {"port", "port"},
    {"database", "dbname"},
    {"initialcatalog", "dbname"},
    {"dbname", "dbname"},
    {"user", "user"},
    {"userid", "user"},
    {"username", "user"},
    {"sslmode", "sslmode"},
    {"sslrootcert", "sslrootcert"},
    {"connecttimeout", "connect_timeout"},
    // The name of libpq's password file, not a password.
    {"passfile", "passfile"},
}};

constexpr std::array<const char*, 6> kSslModes = {"disable", "allow", "prefer", "require", "verify-ca", "verify-full"};

bool isPasswordKey(std::string_view key) {
    const std::string k = normalKey(key);
    return k == "password" || k == "pwd" || k == "passwd";
}

// libpq's quoting: single quotes, with \ and ' escaped by a backslash.
std::string quoted(std::string_view value) {
    std::string out = "'";
    for (const char c : value) {
        if (c == '\\' || c == '\'') out.push_back('\\');
        out.push_back(c);
    }
    return out + "'";
}

}  // namespace

bool isPostgresProvider(std::string_view provider) {
    const std::string p = filter::asciiLower(provider);
    return p == "postgresql" || p == "postgres";
}

bool mentionsPassword(std::string_view text) {
    const std::string t = filter::asciiLower(text);
    return t.find("password") != std::string::npos || t.find("pwd") != std::string::npos;
}

PgConnectionInfo PgConnectionInfo::from(const ConnectionString& settings) {
    PgConnectionInfo info;
    std::string host, port;
    std::optional<std::string> sslmode, timeout;
    std::string rest;  // the other keywords, in the order given
    for (const auto& setting : settings.settings()) {
        if (isPasswordKey(setting.key)) throw EDatabaseError(kPasswordRefused);
        const std::string key = normalKey(setting.key);
        const auto known = std::find_if(kKeys.begin(), kKeys.end(), [&](const KeyMap& k) { return key == k.name; });
        if (known == kKeys.end())
            throw EDatabaseError("'" + setting.key +
                                 "' is not a setting of the PostgreSQL provider; use Service, or "
                                 "Host, Port, Database and User, with SSL Mode if needed.");
        if (!known->keyword) continue;
        const std::string keyword = known->keyword;
        if (keyword == "host")
            host = setting.value;
        else if (keyword == "port")
            port = setting.value;
        else if (keyword == "service")
            info.service = setting.value;
        else if (keyword == "user")
            info.user = setting.value;
        else if (keyword == "sslmode")
            sslmode = filter::asciiLower(setting.value);
        else if (keyword == "connect_timeout")
            timeout = setting.value;
        else
            rest += " " + keyword + "=" + quoted(setting.value);
    }
    if (info.service.empty() && host.empty())
        throw EDatabaseError("The PostgreSQL connection string names neither a Service nor a Host.");
    if (sslmode && std::find(kSslModes.begin(), kSslModes.end(), *sslmode) == kSslModes.end())
        throw EDatabaseError("SSL Mode '" + *sslmode +
                             "' is not one of disable, allow, prefer, require, verify-ca, verify-full.");
    if (!port.empty() && !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
        throw EDatabaseError("Port '" + port + "' is not a number.");
    if (timeout) {
        if (timeout->empty() ||
            !std::all_of(timeout->begin(), timeout->end(), [](unsigned char c) { return std::isdigit(c); }))
            throw EDatabaseError("Connect Timeout '" + *timeout + "' is not a number of seconds.");
        info.connectTimeoutS = timeout->size() > 6 ? 999999 : std::stoi(*timeout);
    }

    if (!info.service.empty()) info.conninfo += "service=" + quoted(info.service);
    if (!host.empty()) info.conninfo += (info.conninfo.empty() ? "" : " ") + std::string("host=") + quoted(host);
    if (!port.empty()) info.conninfo += " port=" + quoted(port);
    if (!info.user.empty()) info.conninfo += " user=" + quoted(info.user);
    info.conninfo += rest;
    if (sslmode) info.conninfo += " sslmode=" + quoted(*sslmode);
    if (timeout) info.conninfo += " connect_timeout=" + quoted(*timeout);
    // The snapshot holds UTF-8 whatever the server or the user's locale use.
    info.conninfo += " client_encoding='UTF8'";
    if (!host.empty()) info.server = host + (port.empty() ? "" : ":" + port);
    return info;
}
