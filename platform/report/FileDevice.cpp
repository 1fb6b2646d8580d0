#include "FileDevice.h"

#include <QFile>

FileDevice::FileDevice(const QString& path) : file_(QFile::encodeName(path).toStdString()) {
    if (file_.ok()) QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

QString FileDevice::reason(const QString& otherwise) const {
    return file_.ok() ? otherwise : QString::fromStdString(file_.error());
}

qint64 FileDevice::writeData(const char* data, qint64 length) {
    if (file_.write({data, std::size_t(length)})) return length;
    setErrorString(reason());
    return -1;
}
