// The "All" report's preview exports its rows as a vCard file through the
// real main window, and an independent reader (python3-vobject) reads it.
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QProcess>
#include <QTimer>
#include <QtTest>

#include "ContactBookTesting.h"
#include "Unit1.h"
#include "ReportPreview.h"
#include "TfrxReport.h"

class PreviewVCardTest : public QObject {
    Q_OBJECT
private slots:
    void allRowsGoToAVCardFileThatVobjectReads() {
        ContactBookSession session;
        const QString path = QDir::current().filePath("contacts.vcf");
        bool exported = false;
        TfrxReport::setPreviewObserver([&](QDialog* dialog) {
            // The observer hands over a plain QDialog, and the cast relies on it being the report
            // preview.
            auto* preview = static_cast<ReportPreview*>(dialog);
            // The export below opens a modal file dialog and does not return until it is answered.
            // This timer fires inside that dialog's event loop and answers it.
            QTimer answer;
            connect(&answer, &QTimer::timeout, [&] {
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    auto* files = qobject_cast<QFileDialog*>(w);
                    if (!files || !files->isVisible()) continue;
                    files->findChild<QLineEdit*>("fileNameEdit")->setText(path);
                    // `done` is protected in QFileDialog but public in QDialog, hence the cast.
                    static_cast<QDialog*>(files)->done(QDialog::Accepted);
                }
            });
            answer.start(10);
            QAction* action = preview->action(QStringLiteral("exportVCard"));
            // Without the action `exported` stays false, and the test fails after the preview has
            // been closed instead of crashing.
            if (action) {
                action->trigger();
                exported = true;
            }
            // Ends the modal preview; otherwise `Button5Click` would not return.
            dialog->reject();
        });
        Form1->Button5Click();
        TfrxReport::setPreviewObserver({});
        QVERIFY(exported);
        QCOMPARE(session.sink.texts(MessageKind::Error), QStringList{});

        QProcess vobject;
        vobject.start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral(EXCHANGE_FILES "/read_with_vobject.py"), path});
        QVERIFY(vobject.waitForFinished(30000));
        QCOMPARE(vobject.exitCode(), 0);
        QJsonArray expected;
        for (const Contact& c : sampleContacts()) {
            // An empty address or phone is expected as null in the reader's output, not as an
            // empty string.
            auto orNull = [](const QString& text) { return text.isEmpty() ? QJsonValue() : QJsonValue(text); };
            expected.append(QJsonArray{c.firstname, c.lastname, orNull(c.address), orNull(c.phone)});
        }
        // Compares whole arrays, so the order of the contacts counts too.
        QCOMPARE(QJsonDocument::fromJson(vobject.readAllStandardOutput()).array(), expected);
    }
};

int main(int argc, char** argv) { return runContactBookTests<PreviewVCardTest>(argc, argv); }

#include "tst_PreviewVCard.moc"
