#include "TDBText.h"

#include "TADOTable.h"
#include "TDataSource.h"

#include <QPointer>

TDBText::TDBText(QWidget* parent) : QLabel(parent) {
    // Field values are data, never markup.
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
}

// No unsubscribe here: the data source may already be destroyed; the
// listener checks that the label still exists.
TDBText::~TDBText() = default;

void TDBText::setDataSource(TDataSource* source) {
    if (source_) source_->unsubscribe(handle_);
    source_ = source;
    handle_ = 0;
    if (source_) {
        QPointer<TDBText> self(this);
        handle_ = source_->subscribe([self](DataEvent, int) {
            if (self) self->refresh();
        });
    }
    refresh();
}

void TDBText::setDataField(const QString& field) {
    field_ = field;
    refresh();
}

void TDBText::refresh() {
    TADOTable* table = source_ ? source_->DataSet() : nullptr;
    QString text;
    if (table && table->Active() && table->CurrentIndex() >= 0) {
        for (int f = 0; f < table->FieldCount(); ++f) {
            TField& field = table->Fields(f);
            if (field_.compare(QString::fromStdString(field.FieldName()), Qt::CaseInsensitive) == 0) {
                // Browsing, a row still being read shows empty until it arrives
                // (views never wait for it); an edit shows the typed value.
                if (table->State() == TDataSetState::Browse) {
                    const std::string_view cell = table->CellText(table->CurrentIndex(), f);
                    text = QString::fromUtf8(cell.data(), qsizetype(cell.size()));
                } else {
                    text = QString::fromStdString(field.AsString());
                }
                break;
            }
        }
    }
    if (text != this->text()) setText(text);
}
