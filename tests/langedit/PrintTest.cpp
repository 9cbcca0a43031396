#include "LangeditTestSupport.h"
#include "PdfText.h"
#include "langedit/PagePrinter.h"
#include "langedit/TextFile.h"

#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace langedit;
using namespace langedittest;

namespace {

QStringList numberedLines(int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines.append(QStringLiteral("L%1 text").arg(i, 4, 10, QLatin1Char('0')));
    return lines;
}

} // namespace

TEST(PageLayout, LinesFillPagesUntilTheirTopReachesThePageHeight)
{
    struct Case
    {
        int height;
        qsizetype lines;
        QList<PageSpan> pages;
    };
    // h = 10: lines start at y = 30, 40, ...; with H = 100 the seventh line brings y to 100.
    const Case cases[] = {
        {100, 0, {{0, 0}}}, // an empty text: one page with only its header
        {100, 6, {{0, 6}}},
        {100, 7, {{0, 7}, {7, 0}}}, // the last line reaches H: a page with only its header follows
        {100, 8, {{0, 7}, {7, 1}}},
        {100, 14, {{0, 7}, {7, 7}, {14, 0}}},
        {91, 6, {{0, 6}}},                 // the sixth line ends at y = 90 < 91
        {90, 6, {{0, 6}, {6, 0}}},         // ... and here at H
        {95, 7, {{0, 7}, {7, 0}}},         // the seventh starts at 90, within the page (no bottom margin)
        {20, 2, {{0, 1}, {1, 1}, {2, 0}}}, // a page shorter than 3h: one line a page
    };
    for (const Case& c : cases) {
        const PageMetrics m{1000, c.height, 10};
        EXPECT_EQ(paginate(c.lines, m), c.pages) << "H " << c.height << ", lines " << c.lines;
    }
}

// The page layout as a PDF reader sees it: Qt's own PDF output read back with poppler.
TEST(PageLayout, PdfPagesCarryTheHeaderAndTheLinesWhereTheLayoutPutsThem)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    // The device as printText sees it: A4 at 1200 dpi, no margins; a 10-point font is
    // 10 * 1200 / 72 = 166.7, so 167 pixels high.
    QPdfWriter probe(dir.filePath(QStringLiteral("probe.pdf")));
    probe.setPageSize(QPageSize(QPageSize::A4));
    probe.setPageMargins(QMarginsF(0, 0, 0, 0));
    const int W = probe.width(), H = probe.height(), h = 167, dpi = probe.resolution();
    ASSERT_EQ(pageMetrics(probe, defaultTextFont()).lineHeight, h);
    const int perPage = (H - 3 * h + h - 1) / h; // lines that start above H on one page
    const double pt = 72.0 / dpi;

    struct Case
    {
        int lines;
        int pages;
        int linesOnLastPage;
    };
    const Case cases[] = {
        {0, 1, 0},
        {perPage - 1, 1, perPage - 1},
        {perPage, 2, 0},
        {perPage + 1, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        const QString pdf = dir.filePath(QStringLiteral("out%1.pdf").arg(c.lines));
        {
            QPdfWriter writer(pdf);
            writer.setPageSize(QPageSize(QPageSize::A4));
            writer.setPageMargins(QMarginsF(0, 0, 0, 0));
            EXPECT_EQ(printText(writer, defaultTextFont(), numberedLines(c.lines)), c.pages);
        }
        const PdfReading read = readPdf(pdf);
        ASSERT_TRUE(read.ok) << read.error.toStdString();
        EXPECT_EQ(read.pageCount, c.pages);
        ASSERT_EQ(read.pages.size(), c.pages);
        for (int p = 0; p < c.pages; ++p) {
            const PdfPage& page = read.pages.at(p);
            const PdfWord* number = page.find(QString::number(p + 1));
            ASSERT_TRUE(page.find(QStringLiteral("Page")) && number) << page.texts().join(' ').toStdString();
            EXPECT_NEAR(number->xMax, W * pt, 0.5); // right-aligned
            EXPECT_NEAR(page.find(QStringLiteral("Page"))->yMin, 0.0, 0.5);
            const int onPage = p + 1 < c.pages ? perPage : c.linesOnLastPage;
            // A line may start as low as H - 1; what falls below the page edge is cut off, so a
            // reader sees the lines that end above it.
            int visible = 0;
            while (visible < onPage && (3 + visible + 1) * h <= H)
                ++visible;
            EXPECT_EQ(page.words.size(), 2 + 2 * visible) << page.texts().join(' ').toStdString();
            if (visible == 0)
                continue;
            const auto word = [&](int line) {
                return page.find(QStringLiteral("L%1").arg(line, 4, 10, QLatin1Char('0')));
            };
            const PdfWord* first = word(p * perPage + 1);
            ASSERT_TRUE(first) << page.texts().join(' ').toStdString();
            EXPECT_NEAR(first->xMin, (W / 12) * pt, 0.3);
            EXPECT_NEAR(first->yMin, 3 * h * pt, 1.0);
            const PdfWord* last = word(p * perPage + visible);
            ASSERT_TRUE(last);
            EXPECT_NEAR(last->yMin, (3 + visible - 1) * h * pt, 1.0);
            EXPECT_EQ(word(p * perPage + onPage + 1), nullptr); // the next line is on the next page
        }
    }
    QLocale::setDefault(QLocale::c());
}

// A printed page as a picture, drawn by the same function at 150 dpi.
TEST(PageLayout, PictureOfAPrintedPage)
{
    QImage page(1240, 1754, QImage::Format_RGB32); // A4 at 150 dpi
    page.setDotsPerMeterX(5906);
    page.setDotsPerMeterY(5906);
    page.fill(Qt::white);
    const QStringList lines = linesOf(textFromBytes(sampleLanguageFile(), *CodePage::byNumber(1250)));
    const PageMetrics m = pageMetrics(page, defaultTextFont());
    EXPECT_EQ(m.lineHeight, 21); // 10 points at 150 dpi
    {
        QPainter painter(&page);
        drawPage(painter, m, defaultTextFont(), 1, lines, paginate(lines.size(), m).first());
    }
    const auto inked = [&](const QRect& r) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (page.pixel(x, y) != qRgb(255, 255, 255))
                    return true;
        return false;
    };
    EXPECT_TRUE(inked(QRect(m.width - 40, 0, 40, m.lineHeight)));      // "Page 1"
    EXPECT_FALSE(inked(QRect(0, 0, m.width - 120, 3 * m.lineHeight))); // nothing else above the text
    EXPECT_TRUE(inked(QRect(m.width / 12, 3 * m.lineHeight, 40, m.lineHeight))); // the first line
    EXPECT_FALSE(inked(QRect(0, 3 * m.lineHeight, m.width / 12 - 1, m.height - 3 * m.lineHeight)));
    EXPECT_FALSE(inked(QRect(0, (3 + lines.size()) * m.lineHeight + m.lineHeight / 2, m.width, 40)));
    EXPECT_TRUE(page.save(screenshotPath(QStringLiteral("langedit_page.png"))));
}
