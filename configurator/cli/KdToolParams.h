#pragma once
// kdtool's parameter commands: whole parameter blocks read, compared or written by page command
// or VAR by VAR, and one parameter read or set, printed as "name = value" lines.
#include "engine/ConfState.h"

#include <QStringList>
#include <QTextStream>

namespace conf {

class ConsoleOperator;

struct ParamsRequest
{
    QString command;       // "params" or "param"
    QString verb;          // read, write, compare / get, set
    QStringList arguments; // the positional arguments after the verb
    int block = -1;        // -1: every parameter block (params), required for param
    bool singly = false;
};

// The installed example description of a model ("KD-520/KD-520.prt", "TRV-48/TRV-48.prt") from
// the first examples folder that has it: $KILN_EXAMPLES_DIR, "examples" beside the program,
// "../share/kiln/examples" from it, the source tree the program was built from. Empty when none.
QString FindExampleDescription(unsigned unit);

// The exit status: 0 success, 1 the operation failed, 2 a usage error (told on err).
int RunParamsCommand(ConfState& state, ConsoleOperator& op, const ParamsRequest& request, QTextStream& out,
                     QTextStream& err);

} // namespace conf
