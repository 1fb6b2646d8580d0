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
// The page count poppler's pdfinfo reads from the file's own page tree; -1
// when it cannot read the file (cut short, not a PDF).
int pdfPageCount(const QString& pdfPath);
