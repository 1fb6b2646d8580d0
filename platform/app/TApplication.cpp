#include "TApplication.h"

#include "FieldNames.h"
#include "InfoOptions.h"
#include "Messages.h"
#include "WindowWaits.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QFileInfo>
#include <QTimer>

#include <sys/auxv.h>

#include "WindowRoles.h"

TApplication* Application = nullptr;

namespace {

// No tahomabd.ttf: that file's glyphs are barely heavier than the regular
// ones, while Qt's synthetic bold of the regular face reads as bold.
const char* const kFontFiles[] = {
    "/usr/share/wine/fonts/tahoma.ttf",
    "/usr/share/wine/fonts/ms_sans_serif.ttf",
};

// Ends the message loop once the main form has really closed (a close the
// form refuses leaves it visible and the loop running).
class MainFormWatcher final : public QObject {
public:
    explicit MainFormWatcher(QWidget* form) : QObject(form), form_(form) { form->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == form_ && event->type() == QEvent::Close) {
            QTimer::singleShot(0, this, [this] {
                if (!form_->isVisible()) QCoreApplication::quit();
            });
        }
        return false;
    }

private:
    QWidget* form_;
};

// Dialog buttons are plain, as the programs' boxes are drawn: the desktop
// theme would otherwise put stock icons on OK, Cancel and the like.
class PlainButtonsStyle final : public QProxyStyle {
public:
    // Wraps a fresh copy of the style Qt chose (desktop or user override).
    PlainButtonsStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons) return 0;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

// The file name handed to execve, made absolute against the starting folder.
// Qt's applicationFilePath() reads /proc/self/exe, which resolves links; the
// exec name keeps them. It is used only while it names this very program
// (not after the file was replaced, nor for an fexecve'd /dev/fd path).
QString startedAs() {
    const QString running = QCoreApplication::applicationFilePath();
    const auto* execName = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    if (!execName || !*execName) return running;
    const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(QFile::decodeName(execName)));
    const QString target = QFileInfo(path).canonicalFilePath();
    if (target.isEmpty() || target != QFileInfo(running).canonicalFilePath()) return running;
    return path;
}

}  // namespace

// The information options are answered before Qt opens the display.
TApplication::TApplication(int& argc, char** argv)
    : qt_((answerInfoOptions(argc, argv), std::make_unique<QApplication>(argc, argv))),
      exeName_(startedAs()),
      waits_(std::make_shared<WindowWaits>()),
      waitsInstalled_(std::make_unique<WaitServiceInstall>(waits_)) {
    // Only the main form ends the program, never a closed dialog.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setStyle(new PlainButtonsStyle);
    installWindowRoles();
    Application = this;
}

TApplication::~TApplication() {
    deleteForms();
    // A connection kept beyond this point waits as without an application.
    waits_->retire();
    if (Application == this) Application = nullptr;
}

void TApplication::Initialize() {
    bool tahoma = false;
    for (const char* file : kFontFiles) {
        if (QFile::exists(QString::fromLatin1(file)) &&
            QFontDatabase::addApplicationFont(QString::fromLatin1(file)) >= 0)
            tahoma = tahoma || QByteArray(file).endsWith("tahoma.ttf");
    }
    QFont font = tahoma ? QFont(QStringLiteral("Tahoma")) : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(11);
    QApplication::setFont(font);
}

void TApplication::setTitle(const QString& title) {
    // Only the message boxes use the title: as the display name Qt would
    // append it to every window caption.
    title_ = title;
}

QString TApplication::ExeName() const { return exeName_; }

void TApplication::adopt(QWidget* form) {
    form->hide();
    nameFieldsByTheirLabels(form);
    forms_.push_back(form);
    if (!mainForm_) {
        mainForm_ = form;
        new MainFormWatcher(form);
    }
}

int TApplication::Run() {
    int rc = 0;
    if (mainForm_) {
        mainForm_->show();
        rc = QApplication::exec();
    }
    deleteForms();
    return rc;
}

void TApplication::deleteForms() {
    for (auto it = forms_.rbegin(); it != forms_.rend(); ++it) delete *it;
    forms_.clear();
    mainForm_ = nullptr;
}
