#pragma once
// Words and page sizes of a PDF as poppler's pdftotext -bbox sees them, in mm.
#include <QString>
#include <vector>

struct PdfWord {
    QString text;
    double xMin, yMin, xMax, yMax;  // mm from the page's top-left corner
};

struct PdfPage {
    double widthMm = 0, heightMm = 0;
    std::vector<PdfWord> words;
};

std::vector<PdfPage> readPdfWords(const QString& pdfPath);
