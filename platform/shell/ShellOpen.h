#pragma once
// Opening a web address in the default browser, or starting a program as a
// detached process with no arguments in a given working directory. Nothing
// passes through a shell command line. When a program cannot be started, the
// user is told which file (through the message sink).
#include <QString>

class QWidget;

void ShellOpen(QWidget* owner, const QString& target, const QString& directory = {});

// Executable file name in this platform's form: "Pendrell" here.
QString executableName(const QString& baseName);
