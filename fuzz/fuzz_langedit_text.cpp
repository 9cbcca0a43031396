// Arbitrary bytes as a language text file, in any code page langedit knows: reading them into
// text and writing the text back must never crash, never refuse a character that came from the
// file, and give back the same bytes with every line ended by CR LF.
#include "langedit/TextFile.h"

#include <cstdint>
#include <cstdlib>

using namespace langedit;

namespace {

// The file as the editor writes it: lines split at LF, a CR before the LF dropped, each line
// ended by CR LF.
QByteArray withCrLfLines(QByteArrayView in)
{
    QByteArray out;
    qsizetype start = 0;
    while (start < in.size()) {
        qsizetype end = in.indexOf('\n', start);
        const bool terminated = end >= 0;
        if (!terminated)
            end = in.size();
        qsizetype lineEnd = end;
        if (terminated && lineEnd > start && in[lineEnd - 1] == '\r')
            --lineEnd;
        out.append(in.sliced(start, lineEnd - start));
        out.append("\r\n");
        start = end + 1;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView in(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    static const QList<CodePage> codePages = [] {
        QList<CodePage> all;
        for (const int number : CodePage::supportedNumbers())
            all.append(*CodePage::byNumber(number));
        return all;
    }();
    // One code page an input, chosen by its length, so every input runs whole and quickly.
    const CodePage& cp = codePages.at(qsizetype(size % std::size_t(codePages.size())));
    if (cp.encode(cp.decode(in)) != in.toByteArray())
        abort();
    const QString text = textFromBytes(in, cp);
    if (!unencodableMessage(text, cp).isEmpty())
        abort();
    const std::optional<QByteArray> saved = bytesFromText(text, cp);
    // Read again, the text is the same, its last line now ended.
    const QString ended =
        text.isEmpty() || text.endsWith(QLatin1Char('\n')) ? text : text + QLatin1Char('\n');
    if (!saved || textFromBytes(*saved, cp) != ended)
        abort();
    // Saving changes nothing but line endings, down to a file of one empty line, and the text
    // has as many lines as the file.
    if (*saved != withCrLfLines(in) || linesOf(text).size() != saved->count("\r\n"))
        abort();
    return 0;
}
