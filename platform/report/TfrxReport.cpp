#include "TfrxReport.h"

#include "PreparedReport.h"
#include "ReportTemplate.h"

TfrxDBDataset::TfrxDBDataset(QString userName) : userName_(std::move(userName)) {}

struct TfrxReport::Private {
    ReportTemplate tmpl;
    PreparedReport prepared;
    TfrxDBDataset* dataset = nullptr;
    QString settingsKey;
};

TfrxReport::TfrxReport(QWidget* owner, const QString& name) : QObject(nullptr), d_(std::make_unique<Private>()) {
    Q_UNUSED(owner);
    setObjectName(name);
}

TfrxReport::~TfrxReport() = default;

void TfrxReport::LoadFromFile(const QString& path) { d_->tmpl.name = path; }
void TfrxReport::setDataset(TfrxDBDataset* dataset) { d_->dataset = dataset; }
void TfrxReport::setSettingsKey(const QString& key) { d_->settingsKey = key; }
bool TfrxReport::PrepareReport(bool) { return true; }
void TfrxReport::ShowReport(bool clearLastReport) { PrepareReport(clearLastReport); }
const PreparedReport& TfrxReport::Prepared() const { return d_->prepared; }
const ReportTemplate& TfrxReport::Template() const { return d_->tmpl; }
