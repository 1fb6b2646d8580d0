#pragma once
// Common behaviour of the insert, edit and delete dialogs: no default and no
// cancel button, so Enter and Esc press nothing, whatever has the focus; the
// close box still works like "Cancel". Centred on the screen the first time
// it is shown; each showing runs the dialog's FormActivate.
#include <QDialog>

class RecordDialog : public QDialog {
    Q_OBJECT
public:
    explicit RecordDialog(QWidget* parent = nullptr);

protected:
    // Call after setupUi: no button may become the default one, Enter and
    // Esc reach no control, and the edit boxes take texts of any length.
    void finishLayout();
    virtual void FormActivate() {}

    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
};
