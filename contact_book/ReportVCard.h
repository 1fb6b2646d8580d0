#pragma once
// The "All" report's rows as a vCard file, for the preview's Export menu.
// Its data band prints ID, first name, last name, address and phone, in
// that order, one item each (empty ones too).
#include "ReportPreview.h"

ReportExportChoice vCardExportOfListing();
