#pragma once
// The options QApplication takes for itself (-platform, -style, -display,
// ...), so a program can tell them from options it does not know before
// any window system is opened.

// How many arguments from argv[i] on make up one of Qt's options (the
// option and its value, if it takes one); 0 when argv[i] is none of them.
int qtOptionArguments(int argc, char** argv, int i);
