#pragma once
// A label showing one field of the current row of its data source, live.
#include <QLabel>

#include "DataEvents.h"

class TDataSource;

class TDBText : public QLabel {
    Q_OBJECT
public:
    explicit TDBText(QWidget* parent = nullptr);
    ~TDBText() override;
    void setDataSource(TDataSource* source);
    void setDataField(const QString& field);

private:
    void refresh();
    TDataSource* source() const { return subscription_.live() ? source_ : nullptr; }

    TDataSource* source_ = nullptr;
    Subscription subscription_;
    QString field_;
};
