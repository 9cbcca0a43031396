#include "LangeditTestSupport.h"
#include "PdfText.h"
#include "langedit/PagePrinter.h"
#include "langedit/TextFile.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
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

TEST(PageLayout, ALineGoesOnAPageOnlyWhereItEndsAboveThePageEdge)
{
    struct Case
    {
        int height;
        qsizetype lines;
        QList<PageSpan> pages;
    };
    // h = 10: lines start at y = 30, 40, ...; with H = 100 the seventh line ends at y = 100.
    const Case cases[] = {
        {100, 0, {{0, 0}}}, // an empty text: one page with only its header
        {100, 6, {{0, 6}}},
        {100, 7, {{0, 7}, {7, 0}}}, // the page is full: a page with only its
                                    // header follows
        {100, 8, {{0, 7}, {7, 1}}},
        {100, 14, {{0, 7}, {7, 7}, {14, 0}}},
        {101, 7, {{0, 7}, {7, 0}}},
        {91, 6, {{0, 6}, {6, 0}}}, // a seventh line would end at 100, below 91
        {90, 6, {{0, 6}, {6, 0}}}, // the sixth ends exactly at H
        {99, 7, {{0, 6}, {6, 1}}}, // the seventh would start at 90 and be cut at 99
        {95, 7, {{0, 6}, {6, 1}}},
        {20, 2, {{0, 1}, {1, 1}, {2, 0}}}, // a page lower than 4h: one line a
                                           // page all the same
    };
    for (const Case& c : cases) {
        const PageMetrics m{1000, c.height, 10};
        EXPECT_EQ(paginate(c.lines, m), c.pages) << "H " << c.height << ", lines " << c.lines;
    }
}

// The line height is that of the font the device really gives, whatever fontconfig picked for
// the name asked: a line never overlaps the next.
TEST(PageLayout, TheLineHeightIsMeasuredOnTheDevicePrintedTo)
{
    QImage page150(1240, 1754, QImage::Format_RGB32);
    page150.setDotsPerMeterX(5906);
    page150.setDotsPerMeterY(5906);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QPdfWriter pdf(dir.filePath(QStringLiteral("probe.pdf")));
    pdf.setPageSize(QPageSize(QPageSize::A4));
    QFont pixels = defaultTextFont();
    pixels.setPixelSize(20); // 15 points
    QFont proportional = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    proportional.setPointSize(12);
    for (const QFont& font : {defaultTextFont(), pixels, proportional}) {
        for (const QPaintDevice* device : std::initializer_list<const QPaintDevice*>{&page150, &pdf}) {
            const QFontMetricsF fm(printableFont(font), device);
            const PageMetrics m = pageMetrics(*device, font);
            SCOPED_TRACE(QFontInfo(printableFont(font)).family().toStdString() + " at " +
                         std::to_string(device->logicalDpiY()) + " dpi");
            EXPECT_GE(m.lineHeight, fm.height());
            EXPECT_GE(m.lineHeight, fm.lineSpacing());
            EXPECT_LT(m.lineHeight, std::max(fm.height(), fm.lineSpacing()) + 1);
            EXPECT_EQ(m.width, device->width());
            EXPECT_EQ(m.height, device->height());
        }
    }
}

// The page layout as a PDF reader sees it: Qt's own PDF output read back with poppler. Every line
// is on its page whole, whichever font the system gave for the text font.
TEST(PageLayout, PdfPagesCarryTheHeaderAndTheLinesWhereTheLayoutPutsThem)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    // The device as printText sees it: A4 at 1200 dpi, no margins.
    QPdfWriter probe(dir.filePath(QStringLiteral("probe.pdf")));
    probe.setPageSize(QPageSize(QPageSize::A4));
    probe.setPageMargins(QMarginsF(0, 0, 0, 0));
    const int W = probe.width(), H = probe.height(), dpi = probe.resolution();
    const int h = pageMetrics(probe, defaultTextFont()).lineHeight;
    ASSERT_GE(h, QFontMetricsF(defaultTextFont(), &probe).height());
    const int perPage = (H - 3 * h) / h; // lines that end above H on one page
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
            // Every line of the page, both of its words, and nothing else.
            EXPECT_EQ(page.words.size(), 2 + 2 * onPage) << page.texts().join(' ').toStdString();
            if (onPage == 0)
                continue;
            const auto word = [&](int line) {
                return page.find(QStringLiteral("L%1").arg(line, 4, 10, QLatin1Char('0')));
            };
            const PdfWord* first = word(p * perPage + 1);
            ASSERT_TRUE(first) << page.texts().join(' ').toStdString();
            EXPECT_NEAR(first->xMin, (W / 12) * pt, 0.3);
            EXPECT_NEAR(first->yMin, 3 * h * pt, 0.25 * h * pt);
            const PdfWord* last = word(p * perPage + onPage);
            ASSERT_TRUE(last);
            EXPECT_NEAR(last->yMin, (3 + onPage - 1) * h * pt, 0.25 * h * pt);
            EXPECT_LE(last->yMax, H * pt);                      // the last line ends above the page edge
            EXPECT_EQ(word(p * perPage + onPage + 1), nullptr); // the next line is on the next page
        }
    }
    QLocale::setDefault(QLocale::c());
}

// The text font is fixed-pitch on every system: "Courier New" where the system has it (or a font
// as wide in every character in its place), otherwise another fixed-pitch family at that size.
TEST(TextFont, AFontThatIsNotFixedPitchGivesWayToOneThatIs)
{
    QFont proportional = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    proportional.setPointSize(12);
    const QFontMetricsF fm(proportional);
    if (fm.horizontalAdvance(QLatin1Char('i')) != fm.horizontalAdvance(QLatin1Char('W'))) {
        EXPECT_FALSE(isFixedPitch(proportional));
    }
    QFont courier(QStringLiteral("Courier New"));
    courier.setPointSize(10);
    struct Case
    {
        QFont font;
        int pointSize;
    };
    const Case cases[] = {
        {defaultTextFont(), 10}, {fixedPitchFont(proportional), 12}, {fixedPitchFont(courier), 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(QFontInfo(c.font).family().toStdString());
        EXPECT_TRUE(isFixedPitch(c.font));
        EXPECT_TRUE(QFontInfo(c.font).fixedPitch());
        const QFontMetricsF m(c.font);
        EXPECT_EQ(m.horizontalAdvance(QStringLiteral("iiiii")), m.horizontalAdvance(QStringLiteral("WWWWW")));
        EXPECT_EQ(c.font.pointSize(), c.pointSize);
    }
    // A font that is fixed-pitch already is kept as it is.
    EXPECT_EQ(fixedPitchFont(defaultTextFont()), defaultTextFont());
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
    EXPECT_GE(m.lineHeight, 21); // 10 points at 150 dpi, or more where the font is taller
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

    // The bottom of a full page: its last line whole above the edge, the next one on page 2.
    page.fill(Qt::white);
    const QStringList many = numberedLines(200);
    const QList<PageSpan> spans = paginate(many.size(), m);
    ASSERT_GE(spans.size(), 2);
    {
        QPainter painter(&page);
        drawPage(painter, m, defaultTextFont(), 1, many, spans.first());
    }
    const int lastTop = (3 + int(spans.first().count) - 1) * m.lineHeight;
    EXPECT_LE(lastTop + m.lineHeight, m.height);
    EXPECT_TRUE(inked(QRect(m.width / 12, lastTop, 40, m.lineHeight)));
    EXPECT_GT(lastTop + 2 * m.lineHeight, m.height); // no room was left for one more
    EXPECT_TRUE(page.copy(0, m.height - 8 * m.lineHeight, m.width, 8 * m.lineHeight)
                    .save(screenshotPath(QStringLiteral("langedit_page_bottom.png"))));
}
