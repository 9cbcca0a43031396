#include "mainwindow/UKDX.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>

using namespace conf;

namespace {

class Jobs : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    // A settings file naming a description that loads, so that no startup message waits on screen.
    QString cli = settingsWithDescription(dir.filePath("j.cli"));
    TFormConfigKDX w{StartupContext{{"-c" + cli}, "/opt/kiln/ConfKDX", dir.filePath("docs")}};

    static QString settingsWithDescription(const QString& path)
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("[Protocol]\r\nFile=" + qgetenv("KILN_SOURCE_DIR") + "/examples/KD-520/KD-520.prt\r\n");
        return path;
    }

    void SetUp() override
    {
        w.show();
        // The version query the window starts when it is shown runs to its end first.
        ASSERT_TRUE(waitFor([this] { return !w.jobs().busy(); })) << "the version query at start";
    }

    // Runs the event loop until cond holds (bounded, so a fault fails instead of hanging).
    static bool waitFor(const std::function<bool()>& cond, int ms = 10000)
    {
        QElapsedTimer t;
        t.start();
        while (!cond() && t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return cond();
    }

    // Loops until the operation sees a break; bounded by about 10 seconds.
    static bool runUntilBreak(Operator& op)
    {
        for (int i = 0; i < 2000; ++i) {
            if (op.UserBreak())
                return true;
            QThread::msleep(5);
        }
        return false;
    }
};

} // namespace

TEST_F(Jobs, LogLinesAndProgressReachTheWindowInOrder)
{
    QSignalSpy busy(&w.jobs(), &JobRunner::busyChanged);
    bool finished = false;
    ASSERT_TRUE(w.jobs().start(
        [](Operator& op) {
            op.AddLogLine("Read page: ");
            op.ProgressStart(4);
            for (int page = 1; page <= 4; ++page) {
                op.ReplaceLogTail(QString::asprintf("%05d", page), page == 1 ? 0 : 5);
                op.ProgressStep();
            }
            op.AppendToLastLogLine(" OK");
        },
        [&] { finished = true; }));
    EXPECT_TRUE(w.jobs().busy());
    EXPECT_FALSE(w.jobs().start([](Operator&) {})); // one job at a time
    ASSERT_TRUE(waitFor([&] { return finished; }));
    EXPECT_FALSE(w.jobs().busy());
    EXPECT_EQ(w.logLines().last(), QString("Read page: 00004 OK"));
    EXPECT_EQ(w.PBComAction->value(), 4);
    ASSERT_EQ(busy.size(), 2);
    EXPECT_TRUE(busy[0][0].toBool());
    EXPECT_FALSE(busy[1][0].toBool());
}

TEST_F(Jobs, AJobStartedWhenTheLastEndsKeepsTheWindowBusy)
{
    QSignalSpy busy(&w.jobs(), &JobRunner::busyChanged);
    std::atomic<bool> release{false};
    bool first = false, second = false;
    ASSERT_TRUE(w.jobs().start([](Operator&) {},
                               [&] {
                                   // A chain's next step, started from the end of the one before.
                                   EXPECT_TRUE(w.jobs().start(
                                       [&](Operator&) {
                                           while (!release)
                                               QThread::msleep(2);
                                       },
                                       [&] { second = true; }));
                                   first = true;
                               }));
    ASSERT_TRUE(waitFor([&] { return first; }));
    QTest::qWait(20);
    EXPECT_TRUE(w.jobs().busy());
    // The window heard busy once and nothing since that would give the commands back.
    EXPECT_EQ(busy.size(), 1);
    EXPECT_FALSE(w.findChild<QAction*>("MReadEEPROM")->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor,
              Qt::WaitCursor);
    release = true;
    ASSERT_TRUE(waitFor([&] { return second && !w.jobs().busy(); }));
    ASSERT_EQ(busy.size(), 2);
    EXPECT_FALSE(busy.last()[0].toBool());
    EXPECT_TRUE(w.findChild<QAction*>("MReadEEPROM")->isEnabled());
    // Every wait cursor the jobs put up is taken down again.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(Jobs, QuestionsBlockTheJobUntilAnsweredBesideTheWindow)
{
    w.move(200, 150);
    Operator::Answer answer = Operator::Answer::Cancel;
    bool yes = false;
    bool finished = false;
    QPoint boxPos;
    QPoint windowCorner;
    // Answers the dialogs as a person would: Retry, then Yes.
    QTimer clicker;
    int clicks = 0;
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        boxPos = box->pos();
        windowCorner = w.frameGeometry().topLeft();
        box->button(clicks++ == 0 ? QMessageBox::Retry : QMessageBox::Yes)->click();
    });
    clicker.start(20);
    ASSERT_TRUE(w.jobs().start(
        [&](Operator& op) {
            answer = op.AskCancelRetryIgnore("Greška");
            yes = op.AskYesNo("Buffer changed. Save file ?");
        },
        [&] { finished = true; }));
    ASSERT_TRUE(waitFor([&] { return finished; }));
    EXPECT_EQ(answer, Operator::Answer::Retry);
    EXPECT_TRUE(yes);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(boxPos, windowCorner + QPoint(20, 20));
}

// The questions of a transfer are confirmations (a question mark, not a warning sign): a page that
// failed (Cancel, Retry, Ignore), the clock that could not be set ("Error set time ", Cancel and
// Retry), Yes/No.
TEST_F(Jobs, QuestionsAreConfirmationBoxes)
{
    struct Asked
    {
        QString text;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
    };
    QList<Asked> asked;
    QTimer clicker;
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        asked << Asked{box->text(), box->icon(), box->standardButtons()};
        box->button(QMessageBox::Cancel) ? box->button(QMessageBox::Cancel)->click()
                                         : box->button(QMessageBox::No)->click();
    });
    clicker.start(10);
    bool finished = false;
    ASSERT_TRUE(w.jobs().start(
        [&](Operator& op) {
            op.AskCancelRetryIgnore("Error reding page 4");
            op.AskCancelRetry("Error set time ");
            op.AskYesNo("User break ?");
        },
        [&] { finished = true; }));
    ASSERT_TRUE(waitFor([&] { return finished; }));
    ASSERT_EQ(asked.size(), 3);
    EXPECT_EQ(asked[0].buttons, QMessageBox::Cancel | QMessageBox::Retry | QMessageBox::Ignore);
    EXPECT_EQ(asked[1].text, "Error set time ");
    EXPECT_EQ(asked[1].buttons, QMessageBox::Cancel | QMessageBox::Retry);
    for (const Asked& a : asked)
        EXPECT_EQ(a.icon, QMessageBox::Question) << a.text.toStdString();
}

TEST_F(Jobs, EscapeBreaksTheRunningJob)
{
    bool broke = false;
    bool finished = false;
    ASSERT_TRUE(w.jobs().start([&](Operator& op) { broke = runUntilBreak(op); }, [&] { finished = true; }));
    QTest::qWait(50);
    QTest::keyClick(&w, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return finished; }));
    EXPECT_TRUE(broke);
}

TEST_F(Jobs, ClosingDuringAJobStopsItThenRunsTheClosingSteps)
{
    bool broke = false;
    ASSERT_TRUE(w.jobs().start([&](Operator& op) {
        op.AddLogLine("long transfer");
        broke = runUntilBreak(op);
        // Questions asked after the close request are answered Cancel without a dialog.
        if (op.AskCancelRetryIgnore("again?") != Operator::Answer::Cancel)
            broke = false;
    }));
    QTest::qWait(30);
    w.close();
    EXPECT_TRUE(w.jobs().busy() || !w.isVisible());
    ASSERT_TRUE(waitFor([&] { return !w.isVisible(); }));
    EXPECT_TRUE(broke);
    EXPECT_TRUE(w.logLines().last().startsWith("End session: "));
}
