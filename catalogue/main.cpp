#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "TApplication.h"
#include "Messages.h"
#include "Unit1.h"
#include "Unit2.h"
#include "UserBase.h"

namespace {

const char* const Title = "Tuvrenna Collection of Delphi examples and applications";

// The launcher's start (oskavo --user-base BASE ...): make the user's base
// folder from the installed tree this program lives in, then become the
// catalogue linked there. Started from a menu, nobody reads stderr, so a
// failure is also shown in a box.
int startFromUserBase(int argc, char** argv) {
    const QString installed = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).path();
    const QString base = QFile::decodeName(argv[2]);
    std::optional<QString> error = prepareUserBase(installed, base);
    if (!error) {
        const QByteArray program = QFile::encodeName(base + QStringLiteral("/Oskavo"));
        std::vector<char*> args{const_cast<char*>(program.constData())};
        args.insert(args.end(), argv + 3, argv + argc);
        args.push_back(nullptr);
        ::execv(program.constData(), args.data());
        error = QStringLiteral("Cannot start the catalogue '%1': %2")
                    .arg(QFile::decodeName(program), qt_error_string(errno));
    }
    std::fprintf(stderr, "oskavo: %s\n", qPrintable(*error));
    TApplication application(argc, argv);
    Application->Initialize();
    Application->setTitle(QString::fromUtf8(Title));
    ShowErrorBox(*error);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--user-base") == 0) return startFromUserBase(argc, argv);
    TApplication application(argc, argv);
    Application->Initialize();
    Application->setMainFormOnTaskBar(true);
    Application->setTitle(QString::fromUtf8(Title));
    Application->CreateForm(Form1);
    Application->CreateForm(Form2);
    return Application->Run();
}
