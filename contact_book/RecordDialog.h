#pragma once
// Common behaviour of the insert, edit and delete dialogs: no default and no
// cancel button, so Enter and Esc press nothing, whatever has the focus; the
// close box still works like "Cancel". Centred on the screen the first time
// it is shown; each showing runs the dialog's FormActivate.
#include <QDialog>

class QLineEdit;

class RecordDialog : public QDialog {
    Q_OBJECT
public:
    explicit RecordDialog(QWidget* parent = nullptr);

protected:
    // Call after setupUi: no button may become the default one, Enter and
    // Esc reach no control, and the edit boxes take texts of any length.
    void finishLayout();
    virtual void FormActivate() {}
    // Puts a field's text into a box. A line edit lays out all of its text,
    // which takes seconds for megabytes: a text too long for that shows its
    // beginning, read-only, so the field keeps its whole value.
    static void fillBox(QLineEdit* box, const QString& text);
    // Whether the box holds the whole text, as typed or as filled.
    static bool holdsWhole(const QLineEdit* box);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
};
