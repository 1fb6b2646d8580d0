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

// What the user is told of any exception that ends `action` ("read the whole
// table"): the data layer's own message as it is; for running out of memory
// or a fault of the program a plain sentence, never a library's internal
// text such as "std::bad_alloc" or "stoll".
std::string userMessage(const std::exception& e, const std::string& action);
// The same for the exception in flight, whatever its type (inside a catch).
std::string userMessage(const std::string& action);
