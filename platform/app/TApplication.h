#pragma once
// The application object: owns the Qt application, the title, the windows in
// their creation order, the message loop, and the data layer's waits.
#include <QApplication>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

class WaitServiceInstall;
class WindowWaits;

class TApplication {
public:
    TApplication(int& argc, char** argv);
    ~TApplication();

    // Loads the bundled Windows fonts (Tahoma, MS Sans Serif) when present.
    void Initialize();
    void setMainFormOnTaskBar(bool on) { mainFormOnTaskBar_ = on; }
    bool MainFormOnTaskBar() const { return mainFormOnTaskBar_; }
    void setTitle(const QString& title);
    const QString& Title() const { return title_; }
    // Full path of the running executable as it was started: a link to the
    // program stays the link, so a folder of links is a base folder of its own.
    QString ExeName() const;

    // Creates a window once; the first one becomes the main form. Windows are
    // hidden until shown and destroyed when the main form closes.
    template <class T>
    void CreateForm(T*& instance) {
        instance = new T();
        adopt(instance);
    }
    QWidget* MainForm() const { return mainForm_; }

    // Shows the main form and runs the message loop until it closes.
    int Run();

private:
    void adopt(QWidget* form);
    void deleteForms();

    std::unique_ptr<QApplication> qt_;
    QString exeName_;
    // The data layer's waits, posts and questions go through this while the
    // application lives; connections opened meanwhile hold it.
    std::shared_ptr<WindowWaits> waits_;
    std::unique_ptr<WaitServiceInstall> waitsInstalled_;
    QString title_;
    bool mainFormOnTaskBar_ = false;
    QWidget* mainForm_ = nullptr;
    std::vector<QWidget*> forms_;
};

extern TApplication* Application;
