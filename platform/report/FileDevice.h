#pragma once
// A write-only QIODevice over the one file writer (FileWriter.h), for Qt's
// writers of PDF and images: the file is new, beside the target, and takes
// the target's name only on commit().
#include <QIODevice>
#include <QString>

#include "FileWriter.h"

class FileDevice : public QIODevice {
public:
    explicit FileDevice(const QString& path);

    FileWriter& file() { return file_; }
    // The system's reason for the first failure, or `otherwise`.
    QString reason(const QString& otherwise = {}) const;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 length) override;

private:
    FileWriter file_;
};
