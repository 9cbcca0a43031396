// The history window driven offscreen: filter lists, the three filters, column widths, saving and
// the drying-run chart, on small history areas built in the test.
#include "HistoryImages.h"
#include "model/HistoryListing.h"
#include "model/HistoryTableModel.h"
#include "support/KilnPrograms.h"
#include "windows/CheckComboBox.h"
#include "windows/UHistory.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLineSeries>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

using namespace conf;
using namespace conf::testing;

namespace {

constexpr uint16_t kMin = 841;
constexpr uint16_t kMax = 846;

// Closes every message box as soon as it is open and keeps its text and place.
class BoxWatcher
{
public:
    BoxWatcher()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (box && box->isVisible()) {
                    texts << box->text();
                    places << box->pos();
                    box->button(box->standardButtons() & QMessageBox::Ok ? QMessageBox::Ok
                                                                         : QMessageBox::Close)
                        ->click();
                }
            }
        });
        m_timer.start(5);
    }
    QStringList texts;
    QList<QPoint> places;

private:
    QTimer m_timer;
};

QStringList column(const TFHistory& w, int c)
{
    QStringList out;
    for (const QStringList& row : w.SGModel->rows())
        out << row.value(c);
    return out;
}

QList<bool> checks(const CheckComboBox* box)
{
    QList<bool> out;
    for (int i = 0; i < box->count(); ++i)
        out << box->isChecked(i);
    return out;
}

// Slots 0 ... 4, oldest first: run 7 (two regular records, an exception), a restart, run 9.
void PutRuns(MemoryImage& image)
{
    PutRecord(image, kMin, 0, Record01(1, 0, 7));
    PutRecord(image, kMin, 1, Record01(1, 0, 7));
    PutRecord(image, kMin, 2, Record01(2, 0, 7));
    PutRecord(image, kMin, 3, Record01(3, 0x02, 0));
    PutRecord(image, kMin, 4, Record01(1, 0, 9));
}

std::unique_ptr<TFHistory> window(const MemoryImage& image, int format, const QString& widths = {})
{
    auto w = std::make_unique<TFHistory>();
    w->Image = &image;
    w->MinHist = kMin;
    w->MaxHist = kMax;
    w->Format = format;
    w->ColWidths = widths;
    return w;
}

QList<QByteArray> fileLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = f.readAll().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString screenshotPath(const char* name)
{
    const QString folder =
        QDir(qEnvironmentVariable("KILN_BUILD_DIR")).filePath(QStringLiteral("screenshots"));
    QDir().mkpath(folder);
    return QDir(folder).filePath(QLatin1String(name));
}

} // namespace

TEST(HistoryWindow, FilterListsAreFilledOnceAndKeepTheirMarks)
{
    MemoryImage image;
    PutRuns(image);
    auto w = window(image, 1);
    w->show();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("History"));
    EXPECT_EQ(w->CBKod->count(), 4);
    EXPECT_EQ(w->CBKod->itemText(0), QStringLiteral("sve"));
    EXPECT_EQ(w->CBKod->itemText(1), QStringLiteral("Regular"));
    EXPECT_EQ(checks(w->CBKod), (QList<bool>{false, true, false, false}));
    EXPECT_EQ(w->CBTip->count(), 6);
    EXPECT_EQ(w->CBTip->itemText(1), QStringLiteral("Time"));
    EXPECT_EQ(checks(w->CBTip), (QList<bool>{false, true, false, false, false, false}));
    EXPECT_EQ(w->CBKod->currentIndex(), 1);
    EXPECT_EQ(w->CBTip->currentIndex(), 1);
    // "Regular" and "Time": the exception and the restart are hidden.
    EXPECT_EQ(column(*w, 1), (QStringList{"Regular", "Regular", "Regular"}));
    EXPECT_EQ(column(*w, 0), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(w->SGModel->rowCount(), 4); // and the empty row

    // "sve" in both lists shows every record.
    w->CBKod->setChecked(0, true);
    w->CBTip->setChecked(0, true);
    w->BFilter->click();
    EXPECT_EQ(column(*w, 1), (QStringList{"Regular", "Restart", "Exception", "Regular", "Regular"}));
    w->close();

    // The second showing keeps the items and the marks; SETura starts at 0 again.
    w->SETura->setValue(7);
    w->show();
    EXPECT_EQ(w->CBKod->count(), 4);
    EXPECT_EQ(w->CBTip->count(), 6);
    EXPECT_EQ(checks(w->CBKod), (QList<bool>{true, true, false, false}));
    EXPECT_EQ(w->SETura->value(), 0);
    EXPECT_EQ(w->SGModel->rows().size(), 5);
}

TEST(HistoryWindow, BatchFilterAndMessages)
{
    MemoryImage image;
    PutRuns(image);
    auto w = window(image, 1);
    BoxWatcher boxes;
    w->show();
    struct Case
    {
        int tura;
        QStringList batches;
    };
    const Case cases[] = {{0, {"9", "7", "7"}}, {7, {"7", "7"}}, {9, {"9"}}, {5, {}}};
    for (const Case& c : cases) {
        w->SETura->setValue(c.tura);
        w->BFilter->click();
        EXPECT_EQ(column(*w, 3), c.batches) << c.tura;
        EXPECT_EQ(w->SGModel->rowCount(), c.batches.size() + 1) << c.tura;
    }
    // A valid newest record that no filter accepts: an empty grid and no message.
    w->SETura->setValue(0);
    w->CBKod->setChecked(1, false);
    w->BFilter->click();
    EXPECT_TRUE(w->SGModel->rows().isEmpty());
    EXPECT_TRUE(boxes.texts.isEmpty());

    // An erased area says so once, 20 pixels right of and below the window's corner.
    MemoryImage erased;
    auto empty = window(erased, 1);
    empty->move(200, 150);
    empty->show();
    EXPECT_EQ(boxes.texts, QStringList{"Istorija je prazna !"});
    ASSERT_EQ(boxes.places.size(), 1);
    EXPECT_EQ(boxes.places[0], empty->frameGeometry().topLeft() + QPoint(20, 20));
    EXPECT_TRUE(empty->SGModel->rows().isEmpty());
}

TEST(HistoryWindow, FailingDatesGiveOneBox)
{
    MemoryImage image;
    for (int i = 0; i < 14; ++i) {
        RecordBytes r = Record01(1, 0, 3);
        r[5] = 0x13; // month 13
        Seal(r);
        PutRecord(image, kMin, i, r);
    }
    auto w = window(image, 1);
    w->move(140, 90);
    BoxWatcher boxes;
    w->show();
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(boxes.places[0], w->frameGeometry().topLeft() + QPoint(20, 20)); // like every box here
    const QStringList lines = boxes.texts[0].split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 11);
    EXPECT_EQ(lines[0], QStringLiteral("2024-13-5 is not a valid date specificationred: 1"));
    EXPECT_EQ(lines[9], QStringLiteral("2024-13-5 is not a valid date specificationred: 10"));
    EXPECT_EQ(lines[10], QStringLiteral("... 14 in all"));
    EXPECT_EQ(w->SGModel->rows().size(), 14);
    EXPECT_EQ(w->SGModel->rows()[0][4], QString());
}

TEST(HistoryWindow, ColumnWidthsComeBackAndPlaceTheFilterRow)
{
    MemoryImage image;
    PutRuns(image);
    // Widths wider than anything these columns show, so that none is widened to fit.
    auto w = window(image, 1, QStringLiteral("180 190 200 210 220 "));
    w->show();
    QHeaderView* header = w->SG->horizontalHeader();
    EXPECT_EQ(header->sectionSize(0), 180);
    EXPECT_EQ(header->sectionSize(1), 190);
    EXPECT_EQ(header->sectionSize(2), 200);
    EXPECT_EQ(header->sectionSize(3), 210);
    EXPECT_EQ(header->sectionSize(4), 220);
    EXPECT_GE(header->sectionSize(36), 60);
    EXPECT_EQ(w->CBKod->geometry().x() - w->BFilter->geometry().x(), 180);

    // The person widens "Tip": the filter row follows.
    header->resizeSection(2, 230);
    EXPECT_EQ(w->CBTip->width(), 230);
    EXPECT_EQ(w->SETura->geometry().x() - w->BFilter->geometry().x(), 180 + 190 + 230);
    EXPECT_EQ(w->SETura->width(), 210);
    EXPECT_EQ(w->ButtonSave->width(), 220);
    w->close();
    const QString text = w->ColWidths;
    EXPECT_TRUE(text.startsWith(QStringLiteral("180 190 230 210 220 "))) << text.toStdString();
    EXPECT_EQ(text.count(QLatin1Char(' ')), kHistoryColumns);

    // At the next showing empty tokens and a text shorter than the columns leave those columns as
    // they were.
    w->ColWidths = QStringLiteral("170 ,,250 ");
    w->show();
    EXPECT_EQ(header->sectionSize(0), 170);
    EXPECT_EQ(header->sectionSize(1), 190);
    EXPECT_EQ(header->sectionSize(2), 230);
    EXPECT_EQ(header->sectionSize(3), 250);
    EXPECT_EQ(header->sectionSize(4), 220);
    w->close();

    // After a restart (a new window), the stored text brings the widths back.
    auto again = window(image, 1, w->ColWidths);
    again->show();
    EXPECT_EQ(again->SG->horizontalHeader()->sectionSize(0), 170);
    EXPECT_EQ(again->SG->horizontalHeader()->sectionSize(2), 230);
    EXPECT_EQ(again->SG->horizontalHeader()->sectionSize(3), 250);
}

TEST(HistoryWindow, SavesTheGrid)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QTemporaryDir dir;
    MemoryImage image;
    PutRuns(image);
    auto w = window(image, 1);
    QStringList log;
    QString proposed;
    QString target = dir.filePath(QStringLiteral("h.txt"));
    w->AddLogLine = [&log](const QString& line) { log << line; };
    w->AskSaveFile = [&](const QString& name) {
        proposed = name;
        return target;
    };
    BoxWatcher boxes;
    w->show();
    w->ButtonSave->click();
    EXPECT_EQ(proposed, QStringLiteral("Istorija_") +
                            QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
                            QStringLiteral("_.txt"));
    EXPECT_EQ(log, QStringList{QStringLiteral("Save history: ") + target});
    const QList<QByteArray> lines = fileLines(target);
    ASSERT_EQ(lines.size(), 3 + 2);
    EXPECT_TRUE(lines[0].startsWith("RB\tKod\tTip\tTura\tDatum\tVreme\t"));
    EXPECT_TRUE(lines[1].startsWith("1\tRegular\tTime\t9\t"));
    EXPECT_EQ(lines[4], QByteArray(kHistoryColumns - 1, '\t') + "\r");

    // The pop-up's "Print" saves the same way; an empty list gives the title line alone.
    w->SETura->setValue(5);
    w->BFilter->click();
    target = dir.filePath(QStringLiteral("empty.txt"));
    w->MPrint->trigger();
    EXPECT_EQ(fileLines(target).size(), 1);

    // A file that cannot be written: the error box, nothing logged.
    target = dir.filePath(QStringLiteral("missing/h.txt"));
    w->MPrint->trigger();
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].startsWith(QStringLiteral("Cannot write"))) << boxes.texts[0].toStdString();
    EXPECT_EQ(log.size(), 2);
    QLocale::setDefault(QLocale::c());
}

TEST(HistoryWindow, FormatTwoListsEveryRecord)
{
    MemoryImage image;
    PutRecord(image, kMin, 0, Record2(1));
    PutRecord(image, kMin, 1, Record2(2));
    PutRecord(image, kMin, 2, Record2(3, 0x02));
    auto w = window(image, 2);
    w->show();
    EXPECT_EQ(w->SGModel->headerData(10, Qt::Horizontal).toString(), QStringLiteral("Mobilni"));
    EXPECT_EQ(w->SGModel->headerData(11, Qt::Horizontal).toString(), QString());
    EXPECT_EQ(w->CBKod->count(), 0);
    EXPECT_FALSE(w->SETura->isEnabled());
    EXPECT_EQ(column(*w, 1), (QStringList{"Restart", "Exception", "Regular"}));
}

namespace {

// The history pages of the simulated kiln behind the real gateway, read by kdtool into an image.
bool readSimulatedHistory(const QStringList& simArgs, const QString& model, MemoryImage& image)
{
    kilntest::RunningProgram gateway;
    const quint16 port = kilntest::startSimulatedGateway(gateway, simArgs);
    if (port == 0)
        return false;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("h.bin"));
    const kilntest::ProgramRun read = kilntest::runProgram(
        kilntest::builtProgram(QStringLiteral("configurator/cli/kdtool")),
        {QStringLiteral("read"), QStringLiteral("--gateway"), QStringLiteral("127.0.0.1:%1").arg(port),
         QStringLiteral("--model"), model, QStringLiteral("--start"), QStringLiteral("841"),
         QStringLiteral("--count"), QStringLiteral("3254"), file});
    QFile f(file);
    if (read.exitCode != 0 || !f.open(QIODevice::ReadOnly))
        return false;
    for (uint16_t p = 841; p < 4095; ++p)
        image.SetSlotBytes(p, f.read(MemoryImage::kSlotSize));
    return true;
}

} // namespace

// Each model's ring as the simulator writes it, read through the gateway and listed: believable
// runs (heating, drying, conditioning with falling MC), exceptions and restarts among them.
TEST(HistoryWindow, SimulatedKilnThroughTheGateway)
{
    struct Case
    {
        const char* model;
        bool wrapped;
        int records;
    };
    const Case cases[] = {{"310", false, 560}, {"520", true, 4 * (4095 - 841) - 1}, {"48", false, 560}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        MemoryImage image;
        QStringList simArgs{QStringLiteral("--model"), QLatin1String(c.model)};
        if (c.wrapped)
            simArgs << QStringLiteral("--wrapped-history");
        ASSERT_TRUE(readSimulatedHistory(simArgs, QLatin1String(c.model), image));
        TFHistory w;
        w.Image = &image;
        w.Format = HistoryFormatForModel(QString::fromLatin1(c.model).toUInt(), 0);
        w.show();
        if (w.Format != 2) {
            w.CBKod->setChecked(0, true);
            w.CBTip->setChecked(0, true);
            w.BFilter->click();
        }
        const QList<QStringList>& rows = w.SGModel->rows();
        ASSERT_EQ(rows.size(), c.records);
        const QStringList kinds = column(w, 1);
        EXPECT_GT(kinds.count(QStringLiteral("Exception")), 0);
        EXPECT_GT(kinds.count(QStringLiteral("Restart")), 0);
        EXPECT_GT(kinds.count(QStringLiteral("Regular")), c.records / 2);
        if (w.Format == 2)
            continue;
        const QStringList phases = column(w, 9);
        for (const char* phase : {"zagrevanje", "susenje", "kondicioniranje"})
            EXPECT_TRUE(phases.contains(QLatin1String(phase))) << phase;

        // The chart page starts at the newest record's run; an older, finished run dries down.
        EXPECT_EQ(w.CBTura->currentText(), rows[0][3]);
        EXPECT_EQ(w.shownRun().tura, rows[0][3].toInt());
        ASSERT_GE(w.CBTura->count(), 3);
        w.CBTura->setCurrentIndex(2);
        const HistoryRun& run = w.shownRun();
        ASSERT_GE(run.times.size(), 50u);
        const std::vector<std::optional<double>>& mc = run.curves[4].values;
        const auto first = std::find_if(mc.begin(), mc.end(), [](const auto& v) { return v.has_value(); });
        const auto last = std::find_if(mc.rbegin(), mc.rend(), [](const auto& v) { return v.has_value(); });
        ASSERT_TRUE(first != mc.end() && last != mc.rend());
        EXPECT_GT(**first, 3 * **last);
        for (size_t i = 1; i < run.times.size(); ++i)
            EXPECT_LE(run.times[i - 1], run.times[i]);

        if (QLatin1String(c.model) == QLatin1String("310")) {
            w.resize(1100, 600);
            QTest::qWait(20);
            EXPECT_TRUE(w.grab().save(screenshotPath("conf_history_grid.png")));
            // A run with an exception or a restart on its time axis.
            for (int i = 0; i < w.CBTura->count() && w.shownRun().marks.empty(); ++i)
                w.CBTura->setCurrentIndex(i);
            EXPECT_FALSE(w.shownRun().marks.empty());
            w.Pages->setCurrentIndex(1);
            QTest::qWait(20);
            EXPECT_TRUE(w.grab().save(screenshotPath("conf_history_chart.png")));
            QTemporaryDir dir;
            const QString png = dir.filePath(QStringLiteral("run.png"));
            w.AskChartFile = [&png](const QString&) { return png; };
            w.BExportChart->click();
            const QImage exported(png);
            EXPECT_EQ(exported.size(), w.ChartRun->size());
        }
    }
}

// At the default widths every titled column shows its widest text whole ("Datum" was cut to
// "3 Feb …"), and each filter box over the first columns shows its own text ("Regular", not
// "Regula"); a stored width that is wider stays.
TEST(HistoryWindow, ColumnsAndFilterBoxesShowTheirTextsWhole)
{
    MemoryImage image;
    PutRuns(image);
    auto w = window(image, 1);
    w->resize(1100, 400);
    w->show();
    QTest::qWait(20);
    ASSERT_FALSE(w->SGModel->rows().isEmpty());
    QHeaderView* header = w->SG->horizontalHeader();
    const QFontMetrics cellFont = w->SG->fontMetrics();
    const int margin = 2 * (w->SG->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, w->SG) + 1);
    for (int c = 0; c < kHistoryColumns; ++c) {
        int widest = 0;
        QString text;
        for (const QStringList& row : w->SGModel->rows()) {
            if (cellFont.horizontalAdvance(row.value(c)) > widest) {
                widest = cellFont.horizontalAdvance(row.value(c));
                text = row.value(c);
            }
        }
        EXPECT_GE(header->sectionSize(c), widest + margin)
            << "column " << c << " (" << w->SGModel->titles().value(c).toStdString() << "): \""
            << text.toStdString() << "\"";
    }
    EXPECT_GT(header->sectionSize(4), 64) << "the date column needs more than the default";

    // The text field of a filter box holds its current text.
    for (CheckComboBox* box : {w->CBKod, w->CBTip}) {
        QStyleOptionComboBox option;
        option.initFrom(box);
        option.editable = false;
        option.frame = true;
        const QRect field =
            box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
        EXPECT_GE(field.width(), box->fontMetrics().horizontalAdvance(box->currentText()))
            << box->objectName().toStdString() << " \"" << box->currentText().toStdString() << "\"";
    }
    EXPECT_EQ(w->CBKod->currentText(), "Regular");
    EXPECT_GE(w->BFilter->width(), w->BFilter->sizeHint().width());
    EXPECT_GE(w->ButtonSave->width(), w->ButtonSave->sizeHint().width());
    EXPECT_TRUE(w->grab().save(screenshotPath("conf_history_default_widths.png")));

    // Widths the person made wider are kept, and so is a column hidden at width 0.
    w->close();
    auto wide = window(image, 1, QStringLiteral("150 150 150 150 150 0 "));
    wide->show();
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(wide->SG->horizontalHeader()->sectionSize(c), 150) << c;
    EXPECT_EQ(wide->SG->horizontalHeader()->sectionSize(5), 0);
}
