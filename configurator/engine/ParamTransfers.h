#pragma once
// Parameters between the image and the controller: the single-value exchange (one value read or
// written by its command and attribute, with the echo check of a write), parameter blocks read
// VAR by VAR, and the parameter commands of the configurator (all blocks or one block, by page
// command or one by one, the current parameter alone). The list that shows the parameters is the
// window's business; these operations only change the image, the error flags and the log.
#include "engine/ConfState.h"
#include "engine/Operator.h"
#include "engine/Outcome.h"
#include "model/UProtocol.h"

#include <QString>
#include <cstdint>

namespace conf {

class DeviceLink;

class ParamTransfers
{
public:
    ParamTransfers(ConfState& state, Operator& op);

    // --- Single-value exchange on an open link, with the retry rule.
    // A 16-bit or 32-bit value read by command and attribute.
    bool ReadValueExchange(DeviceLink& link, uint8_t command, uint8_t attribute, uint32_t& value);
    // A value sent as 32 bits (size 4) or 16 bits; an attempt succeeds when the controller answers
    // with the value expected (compared in the width that was sent). pause ms lie between the
    // request and the answer.
    bool WriteValueExchange(DeviceLink& link, uint8_t command, uint8_t attribute, uint32_t value,
                            uint32_t expected, int pause, uint8_t size);
    // One VAR into PageImage or PageBuffer; the error flag tells how it went.
    bool ReadVar(DeviceLink& link, TNoCommands index, bool toBuffer);
    bool WriteVar(DeviceLink& link, TNoCommands index, int32_t value);

    // --- Blocks VAR by VAR.
    // A block's VARs one by one on a link already open (nothing happens when it is not, or when
    // the time-outs cannot be set). VARs with command 255 cannot be read singly and are skipped.
    void ReadBlockSingly(DeviceLink& link, uint16_t block);
    // The same into PageBuffer; the offset plus size of the last VAR read (0 when none was).
    uint32_t ReadBlockSinglyToBuffer(DeviceLink& link, uint16_t block);
    // A range of blocks inside one connection.
    void ReadBlocksSingly(uint16_t first, uint16_t last);
    uint32_t ReadBlocksSinglyToBuffer(uint16_t first, uint16_t last);
    // The controller's values of CurrentBlock read singly and compared with the image; PageBuffer
    // then holds the controller's values over a copy of the image page.
    void CompareBlockSingly();
    // The same for a block given (CurrentBlock is neither read nor changed).
    void CompareBlockSingly(uint16_t block);
    void ClearAllErrors();

    // --- The parameter commands (menus, popup, kdtool).
    // By page command: what the page loop did. Writes are read back when Config.VerifyWrites
    // says so.
    Outcome ReadAllByCommand();
    void ReadAllSingly();
    Outcome WriteAllByCommand();
    Outcome ReadBlockByCommand(uint16_t block);
    void ReadBlockOneByOne(uint16_t block);
    Outcome WriteBlockByCommand(uint16_t block);
    // KD-770: single reads; other models: a page compare. PageBuffer holds the controller's page.
    void CompareBlock(uint16_t block);

    // The current parameter: row (1, 2 ...) of the block's section, key its name as the list
    // shows it. ReadCurrentParam gives the text to show in the row, or a null string when nothing
    // was read (no VAR, not readable singly, no connection).
    QString ReadCurrentParam(uint16_t block, int row, const QString& key);
    // Calibration and statistics blocks (3 on) are written singly only on the KD-770.
    bool MayWriteSingly(uint16_t block) const;
    // Sends the row's value text; true when it was confirmed.
    bool WriteCurrentParam(uint16_t block, int row, const QString& key, const QString& valueText);

private:
    enum class Target { Image, Buffer };
    uint32_t readBlock(DeviceLink& link, uint16_t block, Target target);

    ConfState& m_state;
    Operator& m_op;
    bool m_userBreak = false; // a break asked in a block ends the whole range
};

} // namespace conf
