// Arbitrary bytes as what a client sends the monitor's HTTP server: the request head must be
// read, refused or asked for more without reading past the bytes, the head length must lie
// inside them, and the site must answer every request it accepts (read only, bounded).
#include "core/HttpRequest.h"
#include "core/MonitorSite.h"

#include <cstdint>
#include <cstdlib>

using namespace monitor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    THttpRequest request;
    qsizetype headLength = 0;
    const THttpParse parsed = ParseHttpRequest(bytes, request, headLength);
    if (parsed != THttpParse::Complete)
        return 0;
    if (headLength <= 0 || headLength > bytes.size() || request.contentLength < 0)
        abort();
    QString path;
    QList<QPair<QString, QString>> query;
    if (!SplitHttpTarget(request.target, path, query) || path != request.path || !path.startsWith(u'/'))
        abort();
    // The site on an empty table: every path and query must get an answer with a known status.
    static TProtocol protocol;
    static TSett sett;
    static TLiveState live;
    static TMonitorSite site(protocol, sett, live, [] { return QDateTime::fromSecsSinceEpoch(1773000000); });
    const THttpResponse response = site.Answer(request);
    if (HttpReasonPhrase(response.status) == "Unknown")
        abort();
    if (HttpResponseBytes(response, request).isEmpty())
        abort();
    return 0;
}
