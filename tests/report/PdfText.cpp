/*
 * Runs poppler's command-line tools on a PDF and turns their output into values a test can
 * compare. readPdfWords collects words under the page element they follow and throws if the tool
 * or the parsing fails. pdfPageCount signals failure with -1 instead.
 */
#include "PdfText.h"

#include <QProcess>
#include <QXmlStreamReader>
#include <stdexcept>

std::vector<PdfPage> readPdfWords(const QString& pdfPath) {
    QProcess p;
    p.start("pdftotext", {"-bbox", pdfPath, "-"});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) throw std::runtime_error("pdftotext failed");
    // A PDF point is 1/72 inch, so a width of 612 becomes 215.9 mm.
    constexpr double mmPerPt = 25.4 / 72;
    std::vector<PdfPage> pages;
    QXmlStreamReader xml(p.readAllStandardOutput());
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        const auto a = xml.attributes();
        if (xml.name() == QLatin1String("page")) {
            pages.push_back({a.value("width").toDouble() * mmPerPt, a.value("height").toDouble() * mmPerPt, {}});
        } else if (xml.name() == QLatin1String("word") && !pages.empty()) {
            PdfWord w{{},
                      a.value("xMin").toDouble() * mmPerPt,
                      a.value("yMin").toDouble() * mmPerPt,
                      a.value("xMax").toDouble() * mmPerPt,
                      a.value("yMax").toDouble() * mmPerPt};
            w.text = xml.readElementText();
            pages.back().words.push_back(w);
        }
    }
    if (xml.hasError()) throw std::runtime_error("pdftotext output unreadable");
    return pages;
}

int pdfPageCount(const QString& pdfPath) {
    QProcess p;
    p.start("pdfinfo", {pdfPath});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return -1;
    // The label is six characters long, so mid(6) leaves just the number and its padding.
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
        if (line.startsWith("Pages:")) return line.mid(6).trimmed().toInt();
    return -1;
}
