#pragma once
// Answers whole EI-Bisynch requests: finds the instrument by the doubled address digits and hands it
// the mnemonic of a read or the body of a write.
#include "simulator/SimFramer.h"

#include <QByteArray>
#include <functional>
#include <optional>

namespace sim {

class EiInstrument;

class EiHandler
{
public:
    explicit EiHandler(std::function<EiInstrument*(int address)> instrumentAt);

    // request: a read or a write as the framer gives it. The instrument's answer, or nothing.
    std::optional<QByteArray> answer(const SimRequest& request) const;

private:
    std::function<EiInstrument*(int address)> m_instrumentAt;
};

} // namespace sim
