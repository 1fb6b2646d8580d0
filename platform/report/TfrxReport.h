#pragma once
// A banded report: a template loaded from a data file, prepared into pages
// of positioned draw items from a dataset and a value callback, then shown
// in the modal preview window, printed or exported.
#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

class QDialog;
class QWidget;
class TDataSource;
class PreparedReport;  // pages of draw items
struct ReportTemplate;

// The report's view of a table: walks the data source's table from its first
// to its last visible row with the table's own cursor.
class TfrxDBDataset {
public:
    explicit TfrxDBDataset(QString userName = "frxDBDataset1");
    const QString& UserName() const { return userName_; }
    void setDataSource(TDataSource* source) { source_ = source; }
    TDataSource* DataSource() const { return source_; }
    void setCloseDataSource(bool on) { closeDataSource_ = on; }
    void setBCDToCurrency(bool on) { bcdToCurrency_ = on; }
    bool CloseDataSource() const { return closeDataSource_; }

private:
    QString userName_;
    TDataSource* source_ = nullptr;
    bool closeDataSource_ = false;
    bool bcdToCurrency_ = false;
};

struct ReportExportChoice;

class TfrxReport : public QObject {
    Q_OBJECT
public:
    // owner: the window the modal preview belongs to.
    explicit TfrxReport(QWidget* owner, const QString& name);
    ~TfrxReport() override;

    // Throws EDatabaseError naming the file when it is missing or damaged.
    void LoadFromFile(const QString& path);
    void setDataset(TfrxDBDataset* dataset);
    // Registry-style key, e.g. "\\Software\\Fast Reports", mapped to QSettings.
    void setSettingsKey(const QString& key);

    // Called for every bracketed name that is not [Page#] or a dataset field.
    // The slot arrives empty; what the handler puts there is printed.
    std::function<void(const QString& name, QVariant& value)> OnGetValue;

    // Throws away earlier pages (when clearLastReport), prepares anew, returns
    // false when the user cancelled a long preparation.
    bool PrepareReport(bool clearLastReport = true);
    // Prepares anew and shows the modal preview; returns when it closes.
    void ShowReport(bool clearLastReport = true);

    // An export the preview offers after its own (PDF, PNG, CSV).
    void AddExport(ReportExportChoice choice);

    // Tests: called with the preview once its modal loop runs (close it there).
    static void setPreviewObserver(std::function<void(QDialog*)> observer);

    const PreparedReport& Prepared() const;
    const ReportTemplate& Template() const;

private:
    struct Private;
    std::unique_ptr<Private> d_;
};
