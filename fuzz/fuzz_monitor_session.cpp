// Arbitrary bytes as the gateway's reply to a polling message: the reply handler must attribute
// or reject every item without leaving the table, keep the settings in their ranges, and the next
// message must still be buildable.
#include "core/ClientSession.h"
#include "core/ClientView.h"

#include <QMap>
#include <cstdint>
#include <cstdlib>

using namespace monitor;

namespace {
class View : public TClientView
{
public:
    QString ValueCell(int row) const override { return cells.value(row); }
    void SetValueCell(int row, const QString& text) override
    {
        if (row < 1 || row > 1023)
            abort();
        cells[row] = text;
    }
    int SelectedRow() const override { return selected; }
    void SetSelectedRow(int row) override { selected = row; }
    void RestoreListCursor() override {}
    void ShowLineSettings() override {}
    void SetStatusPanel(int, const QString&) override {}
    QMap<int, QString> cells;
    int selected = 2;
};

const char kDescription[] = "PROT Kavelund\nSECTION F\n"
                            "VAR 'a' 1 1 ro 0 0 0 1 2 1 0 d\n"
                            "VAR 'b' 1 1 rw 0 0 0 1 2 2 0 1f\n"
                            "VAR 'c' 1 1 ro 0 0 0 3 4 100 0 t\n"
                            "VAR 'c1' 1 255 ro 0 0 0 3 4 1 0 w\n"
                            "VAR 'c2' 1 255 ro 0 0 0 3 4 2 0 d\n"
                            "VAR 's' 1 1 ro 0 2 0 1 2 9 0 s 'x' 'y' 'z'\n"
                            "VAR 't' 1 1 ro 0 0 0 7 8 1 0 c\n";
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TProtocol protocol;
    static bool loaded = protocol.LoadFromText(QByteArray(kDescription));
    if (!loaded)
        abort();
    TSett sett;
    sett.EnableKD = size > 0 && (data[0] & 1);
    sett.MaxPacket = 3;
    TSenderVector sender;
    View view;
    TClientSession session(protocol, sett, sender, view);
    session.FirstRequested = static_cast<uint16_t>(size % 9); // also past the table's end
    session.HandleReply(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (sett.TimeOut < 1 || sett.TimeOut > 5000 || sett.Retrying < 1 || sett.Retrying > 10)
        abort();
    if (session.FirstRequested > protocol.Count + 8)
        abort();
    session.BuildRequest();
    return 0;
}
