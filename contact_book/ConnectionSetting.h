#pragma once
// Where the contact book finds its contacts. Without a setting: the file
// Database1.mdb in the working directory, as always. The user's settings
// file (~/.config/Tuvrenna/Pendrell.conf, group [Database]) may name another
// connection string under ConnectionString, e.g. a PostgreSQL server:
//   ConnectionString="Provider=PostgreSQL;Service=contacts"
#include <string>

inline constexpr const char* kFixedConnectionString =
    "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=Database1.mdb;Persist Security Info=False";

std::string contactConnectionString();
