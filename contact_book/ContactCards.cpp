#include "ContactCards.h"

#include "TADOTable.h"

void cardFollowsRow(TADOTable& table, std::int64_t id) {
    (void)table;
    (void)id;
}
