// The status memo follows the log: whatever a transfer writes, its last line is the one on view,
// whole, also when a long line brings the horizontal scroll bar with it.
#include "mainwindow/UKDX.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <gtest/gtest.h>

using namespace conf;

namespace {

// The memo's last line lies wholly inside the visible part of the memo.
::testing::AssertionResult lastLineVisible(QPlainTextEdit* memo)
{
    QTextCursor end(memo->document());
    end.movePosition(QTextCursor::End);
    end.movePosition(QTextCursor::StartOfBlock);
    const QRect line = memo->cursorRect(end);
    const QRect view = memo->viewport()->rect();
    if (view.contains(line.topLeft()) && view.contains(line.bottomLeft()))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "last line at y " << line.top() << "..." << line.bottom() << ", memo shows 0..."
           << view.bottom() << " (" << memo->document()->blockCount() << " lines)";
}

} // namespace

TEST(Memo, ShowsItsLastLineWholeAfterEveryKindOfLogEntry)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("site"));
    {
        QFile f(dir.filePath("site/k.cli"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // No controller answers on the closed port: the version query at start ends at once.
        f.write("[Comm]\r\nType=1\r\nTCPHost=127.0.0.1\r\nTCPPort=1\r\nRetrying=1\r\n[Protocol]\r\nFile=" +
                qgetenv("KILN_SOURCE_DIR") + "/examples/KD-520/KD-520.prt\r\n");
    }
    TFormConfigKDX w(StartupContext{{"-c" + dir.filePath("site/k.cli")}, "/opt/kiln/ConfKDX", dir.path()});
    ASSERT_TRUE(w.started());
    QTimer boxes; // whatever the start asks is answered
    QObject::connect(&boxes, &QTimer::timeout, [] {
        if (auto* m = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            m->reject();
    });
    boxes.start(10);
    w.resize(900, 600);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    for (int i = 0; i < 3000 && w.jobs().busy(); ++i)
        QTest::qWait(10);
    ASSERT_FALSE(w.jobs().busy()) << "the version query at start";
    QPlainTextEdit* memo = w.SMemo;

    // A transfer as it looks in the memo: a line per step, a tail rewritten page by page, a
    // summary line far wider than the memo, while the progress bar comes and goes.
    for (int i = 0; i < 40; ++i)
        w.AddLogLine(QString("Read page: %1").arg(i, 5, 10, QChar('0')));
    EXPECT_TRUE(lastLineVisible(memo));
    w.AddLogLine("Read program : slot A");
    w.ProgressStart(10);
    QTest::qWait(20);
    for (int page = 120; page < 130; ++page) {
        w.ReplaceLogTail(QString("%1").arg(page, 5), 5);
        w.ProgressStep();
    }
    EXPECT_TRUE(lastLineVisible(memo));
    w.AddLogLine("Read EEPROM od 120 ... 375 = 256 stranica " + QString(300, 'y'));
    QTest::qWait(20); // the scroll bars follow the text once the event loop runs
    ASSERT_TRUE(memo->horizontalScrollBar()->isVisible()) << "the fixture needs a line wider than the memo";
    EXPECT_TRUE(lastLineVisible(memo));
    w.AddLogLine("Trajanje : 00:00:12");
    w.ProgressEnd();
    QTest::qWait(20);
    EXPECT_TRUE(lastLineVisible(memo));

    // The memo made lower between two lines (a panel shown, the window resized) keeps its scroll
    // position; the next line is brought into view all the same, and so is a rewritten tail.
    w.resize(900, 480);
    QTest::qWait(20);
    w.AddLogLine("Read program : slot B");
    QTest::qWait(20);
    EXPECT_TRUE(lastLineVisible(memo));
    w.resize(900, 440);
    QTest::qWait(20);
    w.AppendToLastLogLine("  655");
    QTest::qWait(20);
    EXPECT_TRUE(lastLineVisible(memo));
    w.resize(900, 400);
    QTest::qWait(20);
    w.ReplaceLogTail("  656", 5);
    QTest::qWait(20);
    EXPECT_TRUE(lastLineVisible(memo));
    EXPECT_EQ(memo->horizontalScrollBar()->value(), 0) << "the line is shown from its beginning";
    const QString folder = QDir(qEnvironmentVariable("KILN_BUILD_DIR")).filePath("screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(memo->grab().save(QDir(folder).filePath("ConfKDX-memo-end.png")));
    w.FormClose();
}
