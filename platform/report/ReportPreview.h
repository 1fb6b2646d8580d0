#pragma once
// The modal preview window of a prepared report: page view with zoom,
// navigator, find, outline pane, print, open/save, exports, page setup.
#include <QDialog>
#include <functional>
#include <vector>

#include "PageRenderer.h"
#include "PreparedReport.h"
#include "PreviewSettings.h"

class QComboBox;
class QLabel;
class QScrollArea;
class QSpinBox;
class QTreeWidget;
class QAction;
class QPrinter;

class PageView;

// Sends the prepared pages to a printer: page range and copies as the
// printer holds them. Pages are 1-based in the printer's range. When
// progress answers false no further page is sent.
void printReport(const PreparedReport& report, QPrinter& printer, const PageProgress& progress = {});

// An export the program adds to the Export menu, after the built-in ones.
// write runs beside the window thread, as the built-in exports do.
// What the preview tells when an export ended: "Saved 38,462 pages to
// contacts.pdf".
QString savedMessage(int pages, const QString& path);

struct ReportExportChoice {
    QString objectName;  // the action's name, e.g. "exportVCard"
    QString menuText;    // "vCard file..."
    QString caption;     // the file dialog's caption and the progress label's subject
    QString filter;      // "vCard file (*.vcf)"
    QString suffix;      // "vcf"
    std::function<bool(const PreparedReport& report, const QString& path, const PageProgress& progress)> write;
};

class ReportPreview : public QDialog {
    Q_OBJECT
public:
    enum class ZoomMode { Factor, PageWidth, WholePage };

    // reprepare: prepares the report again with a new page setup; returns
    // false when the user cancelled.
    ReportPreview(QWidget* owner, PreparedReport& report, PageSetup page,
                  std::function<bool(const PageSetup&)> reprepare, PreviewSettingsKey settings);
    ~ReportPreview() override;

    int currentPage() const { return page_; }
    int pageCount() const { return int(report_.pages.size()); }
    void setPage(int index);
    double zoom() const { return zoom_; }
    void setZoom(double factor);
    void setZoomMode(ZoomMode mode);
    ZoomMode zoomMode() const { return zoomMode_; }
    // Starts a search from the first page; returns the number of hits.
    int find(const QString& text, Qt::CaseSensitivity cs);
    bool findNext();
    const std::vector<int>& highlighted() const { return highlight_; }
    void openFile(const QString& path);
    void applyPageSetup(const PageSetup& page);
    const PageSetup& pageSetup() const { return pageSetup_; }

    void addExport(const ReportExportChoice& choice);
    // The report's name as the page area tells it: "All records, page 1 of 2".
    void setReportTitle(const QString& title);

    // Named actions, for tests and keyboard users.
    QAction* action(const QString& objectName) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void done(int result) override;

private:
    void buildToolBar(QWidget* bar);
    void announceSaved(const QString& path, int pages);
    void refresh();
    void updateZoomFromMode();
    void updateHighlight();
    void loadSettings();
    void saveSettings();
    QString askSave(const QString& caption, const QString& filter, const QString& suffix, const QString& folderKey);

    void printPages();
    void openPages();
    void savePages();
    void exportPdfAsk();
    void exportPngAsk();
    void exportCsvAsk();
    void quickExport();
    void askFind();
    void askPageSetup();
    void zoomInStep();
    void zoomOutStep();
    void findNextStep();
    void toggleOutline();
    void firstPage() { setPage(0); }
    void priorPage() { setPage(page_ - 1); }
    void nextPage() { setPage(page_ + 1); }
    void lastPage() { setPage(pageCount() - 1); }
    void fullScreenStep();
    void closeStep() { reject(); }

    PreparedReport& report_;
    PageSetup pageSetup_;
    std::function<bool(const PageSetup&)> reprepare_;
    PreviewSettingsKey settingsKey_;

    PageView* view_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QTreeWidget* outline_ = nullptr;
    QComboBox* zoomBox_ = nullptr;
    QSpinBox* pageBox_ = nullptr;
    QLabel* pageCountLabel_ = nullptr;
    class QMenu* exportMenu_ = nullptr;
    class QStatusBar* status_ = nullptr;
    QString reportTitle_;

    int page_ = 0;
    double zoom_ = 1.0;
    ZoomMode zoomMode_ = ZoomMode::Factor;
    std::vector<TextHit> hits_;
    int hitIndex_ = -1;
    std::vector<int> highlight_;
    QString lastFolder_;
};
