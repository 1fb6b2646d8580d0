// The contact book: a list of contacts kept in Database1.mdb in the working
// directory, searched as you type, edited through three small dialogs.
// Contacts come in and go out through vCard and CSV files from the command
// line too.
#include "About.h"
#include "CommandLine.h"
#include "ProgramIcon.h"
#include "Publisher.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "InfoOptions.h"
#include "TApplication.h"

int main(int argc, char** argv) {
    answerInfoOptions(argc, argv, commandLineUsage());
    // --import and --export work without a window.
    if (const auto exitCode = runCommandLine(argc, argv)) return *exitCode;
    TApplication app(argc, argv);
    app.Initialize();
    QApplication::setWindowIcon(programIcon());
    app.setMainFormOnTaskBar(true);
    app.setTitle(QStringLiteral("Delphi database all in one example - ") + Publisher::WebAddress);
    // The main window comes first: it opens the data the dialogs rely on.
    app.CreateForm(Form1);
    app.CreateForm(Form2);
    app.CreateForm(Form3);
    app.CreateForm(Form4);
    app.CreateForm(AboutBox);
    return app.Run();
}
