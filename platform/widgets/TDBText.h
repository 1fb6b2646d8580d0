#pragma once
// A label showing one field of the current row of its data source, live.
#include <QLabel>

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
    TDataSource* source_ = nullptr;
    int handle_ = 0;
    QString field_;
};
