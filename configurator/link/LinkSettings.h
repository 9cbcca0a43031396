#pragma once
// The configurator's settings records (link, tool, memory layout) and their store in the ".cli"
// settings file: sections "Comm", "Protocol", "Config" and "Block".
#include <QString>
#include <cstdint>

namespace conf {

// Link settings, section "Comm".
struct TCommSetup
{
    bool Connected = false;
    uint8_t Type = 0; // 0 serial port, 1 TCP gateway
    QString COMPort = QStringLiteral("COM1");
    QString TCPHost = QStringLiteral("localhost");
    QString TCPPort = QStringLiteral("9099");
    uint8_t Address = 1;
    uint8_t MaskAddress = 64;
    QString Baud = QStringLiteral("57600");
    uint16_t TimeOut = 100;
    uint8_t Retrying = 3;
    uint8_t RetryCount = 0; // attempts left in the current exchange; not stored
    bool EnableKD = false;
    uint8_t KDAddress = 1;
    uint8_t MaskKDAddress = 64;
    uint16_t WaitBeforeReceive = 1;
    uint16_t WaitBeforeSend = 10;
    uint8_t RepeatWait = 0;
    uint16_t BufferSize = 1200;
};

// Tool settings: the first half from section "Protocol", the second from section "Config".
struct TConfig
{
    // "Protocol"
    QString File;
    uint16_t Unit = 520;
    int16_t DeviceVersion = 0; // thousandths, from the version query; not stored
    uint16_t VerConf = 35;
    bool EnableParams = true;
    bool EnableCode = true;
    bool EnableCode2 = true;
    bool EnableLang1 = true;
    bool EnableLang2 = true;
    bool EnableLang3 = true;
    bool EnableLang4 = true;
    bool EnableLang5 = true;
    bool EnableHistory = true;
    bool EnableSchedule = true;
    bool EnableBatch = true;
    bool EnableAdvanced = true;
    QString Caption = QStringLiteral("KD-520");
    uint8_t ComGetEE = 241;
    uint32_t LenByteGet = 539;
    uint8_t ComPutEE = 242;
    uint8_t ComTimePC = 80;
    uint32_t LenBytePut = 11;
    uint8_t ComReProg = 247;
    uint16_t LenCom = 0;
    // Seconds a reprogrammed controller is left alone before it is asked who it is.
    uint16_t ReprogWait770 = 80;
    uint16_t ReprogWait = 30;
    uint8_t ComGetRezim = 161;
    uint8_t ComPutRezim = 162;
    uint16_t LenRezim = 107;
    // "Config"
    int32_t LeftPos = 100;
    int32_t TopPos = 20;
    int32_t Height = 488;
    int32_t Width = 745;
    int32_t ColWidth = 100;
    QString ColWidths = defaultColWidths();
    QString BatchIniDir = QStringLiteral("\\Batch");
    // Written pages, schedules and slots are read back and compared ("Verify after write" of the
    // options window; key "VerifyWrites" of "Config").
    bool VerifyWrites = true;
    int32_t LeftPosBatch = 300;
    int32_t TopPosBatch = 300;
    QString LastOpenFolder;
    QString LastSaveFolder;
    QString LastOpenFolderUser;
    QString LastSaveFolderUser;

    // "64" repeated 37 times, separated by single blanks.
    static QString defaultColWidths();
    // True for the model numbers of the family: 48, 135, 160, 245, 310, 520, 770.
    static bool isKnownUnit(unsigned unit);
};

// Controller memory layout in device pages, section "Block".
struct TBlockSetup
{
    uint16_t Start = 0;
    uint16_t Count = 4096;
    uint16_t CurrentBlock = 0; // not stored
    uint16_t MinP = 1;
    uint16_t MaxP = 4;
    uint16_t SizeParamBlok = 256;
    uint16_t CurrentSchedule = 0; // not stored
    uint16_t MinRCl = 10;
    uint16_t MaxRCl = 39;
    uint16_t MinRCn = 40;
    uint16_t MaxRCn = 69;
    uint16_t OffsetRezimCSM = 106;
    uint16_t SizeRezimBlok = 256;
    uint16_t MinCode1 = 120;
    uint16_t MaxCode1 = 375;
    uint16_t MinCode2 = 400;
    uint16_t MaxCode2 = 655;
    uint32_t OffsetCodeInfo = 57312;
    uint16_t ModCodeBlok = 64;
    uint16_t SizeCodeBlok = 256;
    uint32_t LenCode = 65535;
    uint16_t MinLang1 = 680;
    uint16_t MinLang2 = 712;
    uint16_t MinLang3 = 744;
    uint16_t MinLang4 = 776;
    uint16_t MinLang5 = 808;
    uint16_t OffsetBitMap = 6400;
    uint16_t LenLang = 7168;
    uint16_t SizeLangBlok = 256;
    uint16_t MinHist = 841;
    uint16_t MaxHist = 4095;
    uint16_t SizeHistBlok = 256;
};

// Access codes that raise a controller's access level ("Unlock"), section "Unlock". Each is a
// 16-bit value the controller echoes; the defaults are the codes the controllers ship with.
struct TUnlockCodes
{
    uint16_t UnlockCode = 2510;     // first code, every model but the KD-770
    uint16_t ProgrammerCode = 7041; // programmer level, after the first code
    uint16_t ServiceCode = 7700;    // service level of the KD-770
};

// Reading a section: when it exists, every key is read in order, a missing key being written with
// its default first, and the result is true; when it does not exist, the record takes its
// defaults, the whole section is written and the result is false. A value that is not a number
// reads as the default; narrow fields keep the low bits of what was read.
// A settings file that cannot be read as INI throughout is kept as its ".BAK" and replaced by a
// clean file with the settings that could be read. The result is the line for the log (empty when
// the file was sound or missing); call it once before the sections are read, which would otherwise
// clean the file without a word.
QString RepairSettingsFile(const QString& fileName);

bool ReadCommSetup(const QString& fileName, TCommSetup& setup);
bool ReadProtocolSetup(const QString& fileName, TConfig& config);
bool ReadWindowSetup(const QString& fileName, TConfig& config);
bool ReadBlockSetup(const QString& fileName, TBlockSetup& setup);
// The "Unlock" section is optional: keys present are read, missing ones keep the defaults and the
// file is not changed (it belongs to no documented layout, so a file is not extended by reading).
void ReadUnlockCodes(const QString& fileName, TUnlockCodes& codes);

// Writing a section writes every key of it. The result is false only when the file could not be
// saved (the settings would otherwise be lost without a word).
bool WriteCommSetup(const QString& fileName, const TCommSetup& setup);
bool WriteProtocolSetup(const QString& fileName, const TConfig& config);
bool WriteWindowSetup(const QString& fileName, const TConfig& config);
bool WriteBlockSetup(const QString& fileName, const TBlockSetup& setup);

} // namespace conf
