#include "TApplication.h"
#include "Unit1.h"
#include "Unit2.h"

int main(int argc, char** argv) {
    TApplication application(argc, argv);
    Application->Initialize();
    Application->setMainFormOnTaskBar(true);
    Application->setTitle(QStringLiteral("Tuvrenna Collection of Delphi examples and applications"));
    Application->CreateForm(Form1);
    Application->CreateForm(Form2);
    return Application->Run();
}
