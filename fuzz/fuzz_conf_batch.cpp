// Arbitrary batch files: reading one must never crash, never leave Read and Write both checked nor
// history written, and the batch saved from what was read must read back the same.
#include "engine/BatchJob.h"

#include <cstdint>
#include <cstdlib>

using namespace conf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BatchJob job;
    job.LoadFromData(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    for (int g = 0; g < BatchJob::GroupCount; ++g) {
        const BatchGroup& group = job.groups[g];
        if (group.Read && group.Write)
            std::abort();
        if (g == BatchJob::Hist && (group.Write || !group.FileName.isEmpty()))
            std::abort();
    }
    BatchJob back;
    back.LoadFromData(job.ToData());
    // File names go through the INI writer, which keeps a name on one line and trims it: from the
    // second saving on nothing changes.
    BatchJob again;
    again.LoadFromData(back.ToData());
    for (int g = 0; g < BatchJob::GroupCount; ++g) {
        const BatchGroup &a = job.groups[g], &b = back.groups[g], &c = again.groups[g];
        if (a.Read != b.Read || a.Write != b.Write || c.Read != b.Read || c.Write != b.Write ||
            c.FileName != b.FileName)
            std::abort();
    }
    return 0;
}
