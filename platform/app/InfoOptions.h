#pragma once
// --help and --version: answered before any window system is opened, so they
// work in a terminal without a display and never show a window.

// Prints the answer and ends the process when the only argument asks for
// help or the version; returns otherwise. moreUsage, when given, follows the
// help text: a program's own options.
void answerInfoOptions(int argc, char** argv, const char* moreUsage = nullptr);
