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
    if (source_)
        source_->unsubscribe(handle_);
    source_ = source;
    handle_ = 0;
    if (source_) {
        QPointer<TDBText> self(this);
        handle_ = source_->subscribe([self](DataEvent, int) {
            if (self)
                self->refresh();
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
                text = QString::fromStdString(field.AsString());
                break;
            }
        }
    }
    if (text != this->text())
        setText(text);
}
