#pragma once
// The memory of the simulated KD-520 that kiln-gateway --simulate and kiln-sim start with, and the
// check of image pages against it.
#include "simulator/Controller.h"
#include "simulator/ControllerMemory.h"
#include "simulator/SimBus.h"

#include <QByteArray>
#include <gtest/gtest.h>

namespace kilntest {

// The 264 bytes of a controller page.
inline QByteArray expectedPage(int page)
{
    static sim::SimBus reference{sim::SimOptions{}};
    return reference.controller(1)->memory().pageBytes(page);
}

// Every page first ... last of an image (page p in slot p) equals the simulator's, byte for byte.
inline void expectPages(const QByteArray& image, int first, int last)
{
    int different = 0;
    for (int page = first; page <= last; ++page) {
        if (image.mid(qsizetype(page) * 1024, 264) != expectedPage(page) && ++different <= 3)
            ADD_FAILURE() << "page " << page << " differs";
    }
    EXPECT_EQ(different, 0);
}

} // namespace kilntest
