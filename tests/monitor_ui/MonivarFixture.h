#pragma once
// A Monivar window on a settings file in a temporary folder, polling the real kiln-gateway
// --simulate on loopback; the conversation (messages and replies) is recorded.
#include "core/DeviceFrames.h"
#include "support/KilnPrograms.h"
#include "ui/ClientCommunications.h"
#include "ui/ValueListModel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>

namespace monivartest {
using namespace monitor;

// Runs the event loop until pred holds or 10 s pass.
template <typename Pred> bool waitUntil(Pred pred, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// The KD-520 measure variables that tests use most (registers of command 1 of the default
// simulated controller at address 1).
inline const char* const kMeasureVar = "PROT Kavelund\n"
                                       "SECTION KD-Test\n"
                                       "VAR 'Tip uredjaja' 1 0 ro 0 0 0 1 2 1 0 d\n"
                                       "VAR 'Verzija' 1 0 ro 0 0 0 1 2 2 0 3f\n"
                                       "VAR 'Temperatura' 1 1 ro 0 0 0 1 2 3 0 1f\n"
                                       "VAR 'Rezim' 1 1 rw 1 30 1 1 2 11 0 d\n"
                                       "VAR 'Tura' 1 1 rw 1 9999 101 1 2 12 0 d\n"
                                       "VAR 'Faza' 1 1 ro 0 7 0 1 2 9 0 s '-' 'merenje' 'zagrevanje' "
                                       "'odrzavanje' 'susenje' 'kondicioniranje' 'hladjenje' 'KRAJ'\n";

class MonivarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        port = kilntest::startSimulatedGateway(gateway);
        ASSERT_NE(port, 0) << "kiln-gateway --simulate did not start";
    }

    void TearDown() override
    {
        window.reset();
        QDir::setCurrent(QCoreApplication::applicationDirPath());
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    void writeFile(const QString& name, const QByteArray& text)
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

    // A settings file on the gateway; keys override the test defaults ("Comm/MaxPacket" = "3").
    void writeSettings(QMap<QString, QString> keys = {})
    {
        QMap<QString, QString> all = {{"Socket/Host", "127.0.0.1"},
                                      {"Socket/Port", QString::number(port)},
                                      {"Protocol/File", path("test.var")},
                                      {"Protocol/Address", "1"},
                                      {"Action/Start", "1"},
                                      {"Comm/MaxPacket", "1"}};
        for (auto it = keys.cbegin(); it != keys.cend(); ++it)
            all[it.key()] = it.value();
        QByteArray text;
        QString section;
        for (auto it = all.cbegin(); it != all.cend(); ++it) {
            const QString s = it.key().section('/', 0, 0);
            if (s != section) {
                text += "[" + s.toLatin1() + "]\r\n";
                section = s;
            }
            text += it.key().section('/', 1).toLatin1() + "=" + it.value().toUtf8() + "\r\n";
        }
        writeFile(QStringLiteral("test.cli"), text);
    }

    // Writes the description and the settings, then opens the window (polling starts with Start=1).
    void openWindow(const QByteArray& var = kMeasureVar, QMap<QString, QString> keys = {})
    {
        writeFile(QStringLiteral("test.var"), var);
        writeSettings(keys);
        QDir::setCurrent(dir.path());
        window = std::make_unique<TClientMain>(
            path("test.cli"), [this](QMessageBox::Icon, const QString& text) { messages.append(text); });
        window->Session().OnRequest = [this](const QByteArray& m) { requests.append(m); };
        window->Session().OnReply = [this](const QByteArray& r) { replies.append(r); };
        window->show();
    }

    // Every variable the table polls has an answer shown in the list.
    bool allRead() const
    {
        TProtocol& p = window->Protocol();
        for (int i = 1; i <= p.Count; ++i) {
            const TCommands& v = p.Commands[i];
            if (v.Enabled && (v.Access == acReadOnly || v.Access == acReadWrite) && v.Period < 255 &&
                (!v.HasValue || window->ValueCell(i).isEmpty()))
                return false;
        }
        return true;
    }

    QByteArray readFrame(int index) const
    {
        return BuildReadRequest(window->Protocol(), index, LinkSettingsOf(window->Sett()));
    }

    QTemporaryDir dir;
    kilntest::RunningProgram gateway;
    quint16 port = 0;
    std::unique_ptr<TClientMain> window;
    QList<QByteArray> requests;
    QList<QByteArray> replies;
    QStringList messages;
};

} // namespace monivartest
