#pragma once
// The program's one progress box: modal, the application title as caption,
// a Cancel button; a busy bar while no end is known. Waits on the database,
// report preparation, export and printing all show this box.
#include <QString>
#include <memory>

class QProgressDialog;
class QWidget;

class ProgressBox {
public:
    // Shown at once; owner defaults to the active window.
    explicit ProgressBox(const QString& text, QWidget* owner = nullptr);
    ~ProgressBox();
    ProgressBox(const ProgressBox&) = delete;
    ProgressBox& operator=(const ProgressBox&) = delete;

    void setText(const QString& text);
    // total 0: no end known.
    void setProgress(int done, int total);
    bool cancelled() const;
    QProgressDialog& dialog() { return *dialog_; }

private:
    std::unique_ptr<QProgressDialog> dialog_;
    QString text_;
};
