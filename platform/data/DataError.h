#pragma once
// The one error type of the data layer. Its message is written for the user
// and names the component, file, table or field concerned.
#include <stdexcept>
#include <string>

class EDatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "Name: message", the prefix the table and connection put on their errors.
EDatabaseError componentError(const std::string& component, const std::string& message);
