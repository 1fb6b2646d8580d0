#pragma once
// Assistive technology sees every top-level form as a window with its
// caption. Qt gives a plain QWidget shown as a window the role of a client
// area ("filler" through AT-SPI); main windows and dialogs are already right.

// Called once by the application object, after the QApplication exists.
void installWindowRoles();
