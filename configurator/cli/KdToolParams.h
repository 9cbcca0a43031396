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

// The exit status: 0 success, 1 the operation failed, 2 a usage error (told on err).
int RunParamsCommand(ConfState& state, ConsoleOperator& op, const ParamsRequest& request, QTextStream& out,
                     QTextStream& err);

} // namespace conf
