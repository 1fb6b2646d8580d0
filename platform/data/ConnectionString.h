#pragma once
// Parsing of `key=value;key=value` connection strings. Keys compare without
// regard to case; values keep their blanks inside but lose them at the ends.
// A value may be quoted with " or ' to hold a `;`.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ConnectionSetting {
    std::string key;
    std::string value;
};

class ConnectionString {
public:
    // Throws EDatabaseError with a clear message on malformed text.
    static ConnectionString parse(std::string_view text);

    std::optional<std::string> value(std::string_view key) const;
    const std::vector<ConnectionSetting>& settings() const { return settings_; }

private:
    std::vector<ConnectionSetting> settings_;
};
