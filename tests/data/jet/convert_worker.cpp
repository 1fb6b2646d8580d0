// The conversion in a process of its own, for killing it part-way:
//   jet_convert_worker <file>
// Prints the backup's path when it finishes.
#include <iostream>

#include "DataError.h"
#include "JetConversion.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    try {
        std::cout << jet::convertToSqlite(argv[1], "Table1", {"firstname", "lastname", "address", "phone"})
                  << std::endl;
    } catch (const EDatabaseError& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }
    return 0;
}
