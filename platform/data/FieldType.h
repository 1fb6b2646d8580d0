#pragma once
// How a field's text is read: as a whole number or as text.
enum class TFieldType { Integer, Text };
