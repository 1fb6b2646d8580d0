#include "TfrxReport.h"

#include <QTimer>
#include <optional>

#include "DataError.h"
#include "Messages.h"
#include "PreparedReport.h"
#include "ReportEngine.h"
#include "ReportPreview.h"
#include "ReportTemplate.h"
#include "TADOTable.h"
#include "TDataSource.h"
#include "WaitService.h"

TfrxDBDataset::TfrxDBDataset(QString userName) : userName_(std::move(userName)) {}

namespace {
std::function<void(QDialog*)>& previewObserver() {
    static std::function<void(QDialog*)> observer;
    return observer;
}
}  // namespace

struct TfrxReport::Private {
    QWidget* owner = nullptr;
    ReportTemplate tmpl;
    bool loaded = false;
    PreparedReport prepared;
    TfrxDBDataset* dataset = nullptr;
    PreviewSettingsKey settings = PreviewSettingsKey::fromRegistryKey("\\Software\\Fast Reports");
    std::vector<ReportExportChoice> exports;
};

TfrxReport::TfrxReport(QWidget* owner, const QString& name) : QObject(nullptr), d_(std::make_unique<Private>()) {
    d_->owner = owner;
    setObjectName(name);
}

// Defined here because unique_ptr needs the complete Private to delete it.
TfrxReport::~TfrxReport() = default;

void TfrxReport::LoadFromFile(const QString& path) {
    // When load() throws, the assignment never happens, so the earlier template, its pages and the
    // loaded flag stay as they were.
    d_->tmpl = ReportTemplate::load(path);
    d_->loaded = true;
    d_->prepared.clear();
}

void TfrxReport::setDataset(TfrxDBDataset* dataset) { d_->dataset = dataset; }
void TfrxReport::setSettingsKey(const QString& key) { d_->settings = PreviewSettingsKey::fromRegistryKey(key); }

bool TfrxReport::PrepareReport(bool clearLastReport) {
    if (!d_->loaded)
        throw EDatabaseError(QStringLiteral("%1: no report template is loaded").arg(objectName()).toStdString());
    if (clearLastReport) d_->prepared.clear();

    PrepareInput input;
    input.tmpl = &d_->tmpl;
    if (d_->dataset) {
        input.datasetName = d_->dataset->UserName();
        if (TDataSource* source = d_->dataset->DataSource()) input.table = source->DataSet();
    }
    input.getValue = OnGetValue;

    // A long walk shows progress with Cancel, counted from its first rows
    // (waiting for rows still being read has a box of its own).
    const std::shared_ptr<WaitService> waits = installedWaitService();
    // Stays empty until the first progress call, so a preparation that reports no progress never
    // creates the wait.
    std::optional<Waiting> waiting;
    input.progress = [&](int done, int total) {
        if (!waiting) waiting.emplace(*waits, tr("Preparing report...").toStdString());
        return waiting->goOn(done, total);
    };
    const bool finished = prepareReport(input, d_->prepared);
    // Reached after a cancelled walk too, so the table is closed either way when the dataset asks
    // for it.
    const bool closeSource = d_->dataset && d_->dataset->CloseDataSource();
    if (closeSource && input.table) input.table->Close();
    return finished;
}

void TfrxReport::ShowReport(bool clearLastReport) {
    if (!PrepareReport(clearLastReport)) {
        // A cancelled report would look complete in the preview: show nothing.
        d_->prepared.clear();
        return;
    }
    ReportPreview preview(
        d_->owner, d_->prepared, d_->tmpl.page,
        [this](const PageSetup& page) {
            d_->tmpl.page = page;
            return PrepareReport(true);
        },
        d_->settings);
    preview.setWindowTitle(tr("Preview"));
    preview.setReportTitle(d_->tmpl.title.isEmpty() ? d_->tmpl.name : d_->tmpl.title);
    for (const ReportExportChoice& choice : d_->exports) preview.addExport(choice);
    if (previewObserver()) QTimer::singleShot(0, &preview, [&preview] { previewObserver()(&preview); });
    preview.setWindowState(preview.windowState() | Qt::WindowMaximized);
    preview.exec();
}

void TfrxReport::AddExport(ReportExportChoice choice) { d_->exports.push_back(std::move(choice)); }

void TfrxReport::setPreviewObserver(std::function<void(QDialog*)> observer) { previewObserver() = std::move(observer); }

const PreparedReport& TfrxReport::Prepared() const { return d_->prepared; }
const ReportTemplate& TfrxReport::Template() const { return d_->tmpl; }
