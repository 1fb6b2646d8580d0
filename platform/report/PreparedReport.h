#pragma once
// A prepared report: pages of positioned draw items.
#include <vector>

struct PreparedReport {
};
