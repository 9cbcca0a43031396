#pragma once
// A PDF as a reader sees it, through poppler's command-line tools (pdfinfo, pdftotext -bbox):
// pages with their size and words with their boxes, in points from the top-left corner.
#include <QList>
#include <QString>
#include <QStringList>

namespace langedittest {

struct PdfWord
{
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    QString text;
};

struct PdfPage
{
    double width = 0, height = 0;
    QList<PdfWord> words;
    QStringList texts() const;
    // The first word with that text, or null.
    const PdfWord* find(const QString& text) const;
};

struct PdfReading
{
    bool ok = false;
    QString error;
    int pageCount = -1; // as pdfinfo reports it
    QList<PdfPage> pages;
};

PdfReading readPdf(const QString& path);

} // namespace langedittest
