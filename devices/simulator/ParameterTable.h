#pragma once
// The parameter blocks of a controller (pages 1..4): where each parameter lies, its width, display
// type, default, limits and the command and attribute of its single-value exchange. The controller
// answers from it, the generator fills the pages from it and it writes the configurator's
// protocol description, so the three always agree.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace sim {

class ControllerMemory;

struct SimParameter
{
    enum class Group { Frame, Basic, Calibration, Statistics, Debug };
    QString name;
    int page = 1;
    int offset = 0;
    int size = 1;         // 1, 2, 4, or the length of a text
    int def = 0;          // default (for texts: none)
    quint8 command = 255; // 255: cannot be read or written singly
    quint8 attribute = 0;
    qint8 modifier = 0;
    char type = 'd'; // f d s u x v a p m l w
    int decimals = 0;
    QStringList texts;       // type s
    qint64 min = 0, max = 0; // limits of a single write; min == max == 0: none
    Group group = Group::Basic;
    QByteArray text; // default of a text parameter
};

class ParameterTable
{
public:
    // The table of a model (the KD-770 names its blocks differently but has the same layout).
    explicit ParameterTable(int model);

    const std::vector<SimParameter>& parameters() const { return m_params; }
    QStringList blockNames() const { return m_blocks; } // block n at index n - 1
    const SimParameter* find(quint8 command, quint8 attribute) const;
    const SimParameter* findByName(int page, const QString& name) const;

    // Writes the defaults of the parameters of a group (all groups but Frame when group is Frame)
    // and stamps and seals the touched pages.
    void initialize(ControllerMemory& memory, SimParameter::Group group) const;
    // "Head" := 1, "csm" recomputed, page sealed: what the controller does after every change.
    void stampPage(ControllerMemory& memory, int page) const;

    static qint64 readValue(const ControllerMemory& memory, const SimParameter& p);
    static void writeValue(ControllerMemory& memory, const SimParameter& p, qint64 value);

    // The configurator's protocol description of the blocks (SECTION and VAR lines).
    QByteArray describe(const QString& title) const;

private:
    void block(int page, const QString& name, quint8 command);
    void add(SimParameter p);
    void closeBlock(int csmOffset);

    std::vector<SimParameter> m_params;
    QStringList m_blocks;
    int m_page = 0;
    quint8 m_command = 0;
    int m_model;
};

} // namespace sim
