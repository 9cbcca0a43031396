// The analog output and input dialogs: their steps, labels and spin boxes, and the changed
// parameters they write, one a second.
#include "BoardFixture.h"

#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>

using namespace monitor;
using namespace monivartest;

TEST_F(BoardTest, OutputValueOpensAtItsFinestStepAndFollowsStepChanges)
{
    german();
    openBoard();
    TFAOut* d = window->OutputDialog();
    struct Case
    {
        int v;
        int step;
        int position;
        const char* label;
        int switchTo;
        int newPosition;
        int newValue;
    };
    const Case cases[] = {
        {450, osOne, 45, "45,0", osTenth, 450, 450},
        {453, osTenth, 453, "45,3", osTen, 4, 400},
        {400, osTen, 4, "40,0", osOne, 40, 400},
        {453, osTenth, 453, "45,3", osOne, 45, 450},
    };
    const int fans = row(0, 124);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        d->OpenOutputDialog(1, 0, {c.v, 0, 0, 0, 0, 0});
        EXPECT_TRUE(d->StepButtons[c.step]->isChecked());
        EXPECT_EQ(d->TBPosition->value(), c.position);
        EXPECT_EQ(d->LValue->text(), c.label);
        EXPECT_FALSE(d->SaveTimer()->isActive()); // runs only after a change
        d->StepButtons[c.switchTo]->click();
        EXPECT_EQ(d->TBPosition->value(), c.newPosition);
        EXPECT_EQ(d->TBPosition->maximum(), OutputTrackMaximum(c.switchTo));
        EXPECT_EQ(d->TBPosition->tickInterval(), OutputTrackTickInterval(c.switchTo));
        EXPECT_EQ(d->Values().raw[OutputParam::Value], c.newValue);
        EXPECT_EQ(d->LValue->text(), OutputLabel(c.newValue));
        EXPECT_EQ(d->Values().marked[OutputParam::Value], c.newValue != c.v);
        d->SaveTick();
        // A changed value goes out as the fans' variable text of the new value ("40,0").
        const QList<QByteArray> expected = c.newValue != c.v
                                               ? QList<QByteArray>{writeFrame(fans, OutputLabel(c.newValue))}
                                               : QList<QByteArray>{};
        EXPECT_EQ(queued(), expected);
    }
    EXPECT_EQ(d->StepButtons[0]->text(), "10");
    EXPECT_EQ(d->StepButtons[1]->text(), "1");
    EXPECT_EQ(d->StepButtons[2]->text(), "0,1");
    EXPECT_EQ(d->RGKorak->title(), "Korak");
}

TEST_F(BoardTest, OutputSpinBoxesShowScaledValuesAndAChangeIsSentASecondLater)
{
    german();
    openBoard();
    TFAOut* d = window->OutputDialog();
    d->OpenOutputDialog(1, 1, {450, -15, 100, 1000, 250, 2500});
    EXPECT_DOUBLE_EQ(d->FloatSpinEditOffset->value(), -1.5);
    EXPECT_DOUBLE_EQ(d->FSpinEditY1->value(), 1.0);
    EXPECT_DOUBLE_EQ(d->FSpinEditY2->value(), 10.0);
    EXPECT_EQ(d->SpinEditX1->value(), 250);
    EXPECT_EQ(d->SpinEditX2->value(), 2500);
    EXPECT_FALSE(d->Values().AnyMarked()); // filling the boxes is no change
    EXPECT_EQ(d->ImageLinear->YLabel(), "V");
    EXPECT_EQ(d->ImageLinear->XLabel(), "DAC");

    d->FSpinEditY1->setValue(1.25);
    EXPECT_EQ(d->Values().raw[OutputParam::Y1], 125);
    EXPECT_TRUE(window->Sender().Empty()); // not at once
    EXPECT_TRUE(d->SaveTimer()->isActive());
    EXPECT_EQ(d->SaveTimer()->interval(), 1000);
    const int y1 = row(1, 74);
    ASSERT_TRUE(waitUntil([&] { return !window->Sender().Empty(); }, 5000));
    EXPECT_EQ(queued(), QList<QByteArray>{writeFrame(y1, window->Protocol().ValueToText(y1, 125))});
    // The next tick has nothing to send and stops the timer.
    ASSERT_TRUE(waitUntil([&] { return !d->SaveTimer()->isActive(); }, 5000));
    EXPECT_TRUE(window->Sender().Empty());
}

TEST_F(BoardTest, ChangedParametersGoOneATickInTheirOrder)
{
    openBoard();
    TFAOut* d = window->OutputDialog();
    d->OpenOutputDialog(2, 1, {300, 0, 100, 1000, 250, 2500});
    d->SpinEditX2->setValue(2600);
    d->SpinEditX1->setValue(300);
    d->FloatSpinEditOffset->setValue(2.5);
    d->SaveTimer()->stop(); // the ticks are driven here
    const int offset = row(1, 98), x1 = row(1, 96), x2 = row(1, 87);
    d->SaveTick();
    EXPECT_EQ(queued(), QList<QByteArray>{writeFrame(offset, window->Protocol().ValueToText(offset, 25))});
    d->SaveTick();
    EXPECT_EQ(queued(), QList<QByteArray>{writeFrame(x1, QStringLiteral("300"))});
    d->SaveTick();
    EXPECT_EQ(queued(), QList<QByteArray>{writeFrame(x2, QStringLiteral("2600"))});
    d->SaveTick();
    EXPECT_TRUE(queued().isEmpty());
}

TEST_F(BoardTest, InputDialogRefreshesItsReadingAndSendsChangesEvenAfterClosing)
{
    german();
    openBoard();
    setRaw(1, 50, 215);
    setRaw(1, 53, 1712);
    TFAInp* d = window->InputDialog();
    d->OpenInputDialog(2, {-12, -205, 1000, 400, 3600});
    EXPECT_EQ(d->windowTitle(), "Set analog ulaz 2");
    EXPECT_EQ(d->SpinEditOffset->value(), -12);
    EXPECT_DOUBLE_EQ(d->FSpinEditY1->value(), -20.0); // -20.5 is below the box's range
    EXPECT_DOUBLE_EQ(d->FSpinEditY2->value(), 100.0);
    EXPECT_EQ(d->SpinEditX1->value(), 400);
    EXPECT_EQ(d->SpinEditX2->value(), 3600);
    EXPECT_EQ(d->LValue->text(), "21,5°C");
    EXPECT_EQ(d->EditADC->text(), "1712");
    EXPECT_TRUE(d->SaveTimer()->isActive()); // from the opening on
    EXPECT_EQ(d->ImageLinear->YLabel(), "°C");
    EXPECT_EQ(d->ImageLinear->XLabel(), "ADC");

    d->SaveTimer()->stop();
    setRaw(1, 50, 224);
    setRaw(1, 53, 1750);
    d->FSpinEditY2->setValue(95.5);
    d->SpinEditX1->setValue(410);
    EXPECT_EQ(d->Values().raw[InputParam::Y2], 955);
    d->SaveTick();
    const int y2 = row(0, 140), x1 = row(0, 134);
    EXPECT_EQ(queued(), QList<QByteArray>{writeFrame(y2, window->Protocol().ValueToText(y2, 955))});
    EXPECT_EQ(d->LValue->text(), "22,4°C");
    EXPECT_EQ(d->EditADC->text(), "1750");
    // Closed with X1 still to go: it goes out on the next tick, then the timer stops.
    d->close();
    EXPECT_TRUE(d->SaveTimer()->isActive());
    ASSERT_TRUE(waitUntil([&] { return !window->Sender().Empty(); }, 5000));
    EXPECT_EQ(queued(), QList<QByteArray>{writeFrame(x1, QStringLiteral("410"))});
    ASSERT_TRUE(waitUntil([&] { return !d->SaveTimer()->isActive(); }, 5000));
    // Closed with nothing to send: the timer stops at once.
    d->OpenInputDialog(1, {0, 0, 1000, 400, 3600});
    d->close();
    EXPECT_FALSE(d->SaveTimer()->isActive());
}

TEST_F(BoardTest, ScreenshotsOfBothCalibrationDialogs)
{
    german();
    openBoard();
    setRaw(1, 48, 215);
    setRaw(1, 52, 1712);
    TFAOut* out = window->OutputDialog();
    out->OpenOutputDialog(1, 1, {453, -15, 100, 1000, 250, 2500});
    saveShot(out, QStringLiteral("FAOut.png"));
    TFAInp* in = window->InputDialog();
    in->OpenInputDialog(1, {-12, 0, 1000, 400, 3600});
    saveShot(in, QStringLiteral("FAInp.png"));
}

TEST(CalibrationDialogPlace, BelowTheGroupAboveItWhenLowAndAlwaysWholeOnTheScreen)
{
    const QRect screen(0, 0, 800, 600);
    const QSize dialog(300, 280);
    struct Case
    {
        QRect group;
        QPoint place;
    };
    const Case cases[] = {
        {{10, 100, 200, 60}, {10, 160}},   // room below: just below the group
        {{10, 400, 200, 60}, {10, 120}},   // too low: above the group
        {{650, 100, 100, 60}, {500, 160}}, // too far right: moved left to the screen's edge
        {{-50, 100, 100, 60}, {0, 160}},   // partly off the left edge
        {{10, 200, 200, 350}, {10, 320}},  // room neither below nor above: up to the bottom edge
    };
    for (const Case& c : cases) {
        const QPoint p = TFormRX88::DialogPlace(c.group, dialog, screen);
        EXPECT_EQ(p, c.place) << c.group.x() << "," << c.group.y();
        EXPECT_TRUE(screen.contains(QRect(p, dialog))) << c.group.x() << "," << c.group.y();
    }
}

TEST_F(BoardTest, ACalibrationDialogOfAPanelLowOnTheScreenOpensWholeOnIt)
{
    german();
    openBoard();
    TFormRX88* panel = openPanel();
    ASSERT_NE(panel, nullptr);
    const QRect available = panel->screen()->availableGeometry();
    // The panel at the bottom right of the screen.
    panel->move(available.right() - panel->frameGeometry().width() + 1,
                available.bottom() - panel->frameGeometry().height() + 1);
    QCoreApplication::processEvents();
    TFAOut* out = window->OutputDialog();
    TFAInp* in = window->InputDialog();
    panel->OpenOutputDialog(1, 1);
    panel->OpenInputDialog(1);
    QCoreApplication::processEvents();
    for (QWidget* d : {static_cast<QWidget*>(out), static_cast<QWidget*>(in)}) {
        EXPECT_TRUE(available.contains(d->frameGeometry())) << d->windowTitle().toStdString();
        // Above its group rather than over it.
        const QWidget* group =
            panel->Group(d == out ? QStringLiteral("GBVentilatori") : QStringLiteral("GBAnUlazi"));
        const QRect groupOnScreen(group->mapToGlobal(QPoint(0, 0)), group->size());
        EXPECT_LE(d->frameGeometry().bottom(), groupOnScreen.top() - 1) << d->windowTitle().toStdString();
    }

    // The screen as the operator sees it: the panel with the output dialog over it.
    QPixmap screen(available.size());
    screen.fill(Qt::darkGray);
    QPainter painter(&screen);
    painter.drawPixmap(panel->geometry().topLeft() - available.topLeft(), panel->grab());
    painter.drawPixmap(out->geometry().topLeft() - available.topLeft(), out->grab());
    painter.end();
    const QString folder =
        QDir(qEnvironmentVariable("KILN_BUILD_DIR")).filePath(QStringLiteral("screenshots"));
    QDir().mkpath(folder);
    EXPECT_TRUE(screen.save(QDir(folder).filePath(QStringLiteral("monivar_calibration_low_panel.png"))));
}

TEST_F(BoardTest, TheOutputValueIsWrittenAsTheListWritesNumbers)
{
    // The C locale (a point) and a locale with a decimal comma: the dialog's label, the list and
    // the text sent agree, and the text sent is the value that was set (the step buttons keep
    // their fixed names).
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::German, QLocale::Germany)}) {
        SCOPED_TRACE(locale.name().toStdString());
        QLocale::setDefault(locale);
        window.reset();
        openBoard();
        TFAOut* d = window->OutputDialog();
        const int fans = row(0, 124);
        d->OpenOutputDialog(1, 0, {450, 0, 0, 0, 0, 0});
        EXPECT_EQ(d->LValue->text(), window->Protocol().ValueToText(fans, 450));
        EXPECT_EQ(d->LValue->text(), QStringLiteral("45") + locale.decimalPoint() + u'0');
        EXPECT_EQ(d->StepButtons[osTenth]->text(), QStringLiteral("0,1"));
        d->StepButtons[osTenth]->click();
        d->TBPosition->setValue(453);
        EXPECT_EQ(d->LValue->text(), window->Protocol().ValueToText(fans, 453));
        d->SaveTick();
        const QList<QByteArray> sent = queued();
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent[0], writeFrame(fans, window->Protocol().ValueToText(fans, 453)));
        // Not the current raw value again: the text converts to 453.
        EXPECT_NE(sent[0], writeFrame(fans, window->Protocol().ValueToText(fans, 450)));
    }
}
