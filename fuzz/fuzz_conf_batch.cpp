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
    // Saved and read again, the boxes stay as they were; the file names go through the INI writer,
    // which keeps a name on one line and trims it, so saving what was read back changes nothing.
    const QByteArray once = job.ToData();
    BatchJob back;
    back.LoadFromData(once);
    for (int g = 0; g < BatchJob::GroupCount; ++g) {
        const BatchGroup &a = job.groups[g], &b = back.groups[g];
        if (a.Read != b.Read || a.Write != b.Write ||
            (a.FileName == a.FileName.simplified() && b.FileName != a.FileName))
            std::abort();
    }
    return 0;
}
