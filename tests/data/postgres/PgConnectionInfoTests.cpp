/*
 * Checks how a connection string is turned into the conninfo text for libpq and the server name.
 * Each test runs a table of strings through parsing and translation: one compares the result
 * exactly, the others take the text of the error. No server is contacted.
 */
#include <gtest/gtest.h>

#include "ConnectionString.h"
#include "DataError.h"
#include "PgConnectionInfo.h"

namespace {

PgConnectionInfo infoFor(const std::string& text) { return PgConnectionInfo::from(ConnectionString::parse(text)); }

// The error's text, or "(accepted)" when nothing was thrown. That word contains none of the texts
// the tests look for, so a string wrongly accepted fails them.
std::string refusal(const std::string& text) {
    try {
        infoFor(text);
    } catch (const EDatabaseError& e) {
        return e.what();
    }
    return "(accepted)";
}

}  // namespace

// Only what the string says goes to libpq: a service file's or libpq's
// environment's sslmode and connect_timeout must not be overridden.
TEST(PgConnectionInfo, TranslatesSettingsToLibpq) {
    struct Case {
        const char* text;
        const char* conninfo;
        const char* server;
    };
    // The expected text is compared whole, so the order of the settings counts too. Values stand
    // in single quotes with a backslash before each quote or backslash: o'brien\db becomes
    // o\'brien\\db. The server name is empty when only a service is given, and carries a port only
    // if the string names one.
    const Case cases[] = {
        {"Provider=PostgreSQL;Service=contacts", "service='contacts' client_encoding='UTF8'", ""},
        {"Provider=PostgreSQL;Host=db.example;Port=6543;Database=crm;User ID=ann",
         "host='db.example' port='6543' user='ann' dbname='crm' client_encoding='UTF8'", "db.example:6543"},
        {"provider=postgresql;server=/run/pg;initial catalog=o'brien\\db;ssl mode=VERIFY-FULL;"
         "SSL Root Cert=/etc/ca.pem;Connect Timeout=3",
         "host='/run/pg' dbname='o\\'brien\\\\db' sslrootcert='/etc/ca.pem' sslmode='verify-full' "
         "connect_timeout='3' client_encoding='UTF8'",
         "/run/pg"},
        {"Provider=PostgreSQL;Host=h;SslMode=require;Persist Security Info=False",
         "host='h' sslmode='require' client_encoding='UTF8'", "h"},
        // The password file's name is no password.
        {"Provider=PostgreSQL;Service=office;Passfile=/home/ann/.pgpass-office",
         "service='office' passfile='/home/ann/.pgpass-office' client_encoding='UTF8'", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const PgConnectionInfo info = infoFor(c.text);
        EXPECT_EQ(info.conninfo, c.conninfo);
        EXPECT_EQ(info.server, c.server);
    }
}

TEST(PgConnectionInfo, RefusesPasswordsWithoutRepeatingThem) {
    // The spellings differ on purpose: the short key, lower case, and spaces around the equals
    // sign must all be recognised as a password.
    for (const char* text : {"Provider=PostgreSQL;Host=h;Password=s3cret", "Provider=PostgreSQL;Host=h;PWD=s3cret",
                             "Provider=PostgreSQL;Service=x;password = s3cret"}) {
        SCOPED_TRACE(text);
        const std::string message = refusal(text);
        EXPECT_NE(message.find("password file"), std::string::npos) << message;
        EXPECT_NE(message.find("service file"), std::string::npos) << message;
        EXPECT_EQ(message.find("s3cret"), std::string::npos) << message;
    }
}

TEST(PgConnectionInfo, RefusesWhatItCannotUse) {
    struct Case {
        const char* text;
        const char* says;
    };
    // The message has to quote the offending setting with its value, so that the user can find it
    // in the string.
    const Case cases[] = {
        {"Provider=PostgreSQL;Database=crm", "neither a Service nor a Host"},
        {"Provider=PostgreSQL;Host=h;SSL Mode=sometimes", "SSL Mode 'sometimes'"},
        {"Provider=PostgreSQL;Host=h;Port=54x", "Port '54x'"},
        {"Provider=PostgreSQL;Host=h;Connect Timeout=soon", "Connect Timeout 'soon'"},
        {"Provider=PostgreSQL;Host=h;Options=-c x=1", "'Options' is not a setting"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string message = refusal(c.text);
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
    }
}
