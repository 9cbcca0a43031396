#pragma once
// Monivar on the RX-88 board's description: the board panel, its calibration dialogs, the frames
// they queue, and pictures of them.
#include "MonivarFixture.h"
#include "support/TestFiles.h"
#include "ui/FAInp.h"
#include "ui/FAOut.h"
#include "ui/FormRX88.h"
#include "ui/ImageLinear.h"

#include <QLocale>
#include <QPixmap>
#include <QTimer>

namespace monivartest {

using kilntest::readFile;

class BoardTest : public MonivarTest
{
protected:
    void TearDown() override
    {
        MonivarTest::TearDown();
        QLocale::setDefault(savedLocale);
    }

    static QByteArray rx88Var()
    {
        QFile f(QDir(qEnvironmentVariable("KILN_SOURCE_DIR"))
                    .filePath(QStringLiteral("examples/RX-88/RX-88.var")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The window on the board (address 2 of the simulated bus), polling only when asked.
    void openBoard(bool poll = false, QMap<QString, QString> keys = {})
    {
        const QByteArray var = rx88Var();
        ASSERT_FALSE(var.isEmpty());
        keys.insert(QStringLiteral("Protocol/Address"), QStringLiteral("2"));
        keys.insert(QStringLiteral("Action/Start"), poll ? QStringLiteral("1") : QStringLiteral("0"));
        openWindow(var, keys);
    }

    // The board as it answered variable 1: the panel may open.
    void boardAnswered(int32_t id = 20)
    {
        TCommands& v = window->Protocol().Commands[1];
        v.HasValue = true;
        v.RawValue = id;
    }

    // The index of the variable at (code, register).
    int row(uint8_t code, uint8_t reg) const
    {
        int index = 1;
        EXPECT_TRUE(window->Protocol().FindByCode(code, reg, index)) << int(code) << "," << int(reg);
        return index;
    }

    void setRaw(uint8_t code, uint8_t reg, int32_t raw)
    {
        TCommands& v = window->Protocol().Commands[row(code, reg)];
        v.RawValue = raw;
        v.HasValue = true;
        v.DisplayText = window->Protocol().ValueToText(row(code, reg), raw);
    }

    TFormRX88* openPanel()
    {
        boardAnswered();
        window->MViewClick();
        return window->BoardPanel();
    }

    // The write frame of a value text, built on a copy of the table (building one sets RawValue).
    QByteArray writeFrame(int index, const QString& text) const
    {
        TProtocol copy = window->Protocol();
        return BuildWriteRequest(copy, index, text, LinkSettingsOf(window->Sett()));
    }

    // The frames queued so far, in order (the queue is emptied).
    QList<QByteArray> queued()
    {
        QList<QByteArray> frames;
        TSendCommand c;
        while (window->Sender().PopCommand(c))
            frames << c.Text;
        return frames;
    }

    static void saveShot(QWidget* w, const QString& name)
    {
        const QPixmap shot = w->grab();
        ASSERT_FALSE(shot.isNull());
        const QString folder =
            QDir(qEnvironmentVariable("KILN_BUILD_DIR")).filePath(QStringLiteral("screenshots"));
        QDir().mkpath(folder);
        const QString file = QDir(folder).filePath(name);
        EXPECT_TRUE(shot.save(file));
        EXPECT_GT(QFileInfo(file).size(), 1000);
    }

    void german() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }

    QLocale savedLocale;
};

} // namespace monivartest
