#pragma once
class QWidget;

// Gives every field of a form that a label names (the label's buddy) the
// label's caption as its accessible name, the way a sighted user reads it:
// without the colon and the shortcut's ampersand. Texts shown by labels keep
// their own text as name; names given already stay.
void nameFieldsByTheirLabels(QWidget* form);
