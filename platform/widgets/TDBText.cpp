#include "TDBText.h"

#include "ShownText.h"
#include "TADOTable.h"
#include "TDataSource.h"

TDBText::TDBText(QWidget* parent) : QLabel(parent) {
    // Field values are data, never markup.
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
}

TDBText::~TDBText() = default;

void TDBText::setDataSource(TDataSource* source) {
    source_ = source;
    subscription_ = source ? source->subscribe([this](DataEvent, int) { refresh(); }) : Subscription();
    refresh();
}

void TDBText::setDataField(const QString& field) {
    field_ = field;
    refresh();
}

void TDBText::refresh() {
    TADOTable* table = source() ? source()->DataSet() : nullptr;
    QString text;
    if (table && table->Active() && table->CurrentIndex() >= 0) {
        for (int f = 0; f < table->FieldCount(); ++f) {
            TField& field = table->Fields(f);
            if (field_.compare(QString::fromStdString(field.FieldName()), Qt::CaseInsensitive) == 0) {
                // Browsing, a row still being read shows empty until it arrives
                // (views never wait for it); an edit shows the typed value.
                if (table->State() == TDataSetState::Browse) {
                    text = shownText(table->CellText(table->CurrentIndex(), f));
                } else {
                    text = shownText(std::string_view(field.AsString()));
                }
                break;
            }
        }
    }
    if (text != this->text()) setText(text);
}
