// The URIs of the program's own sources on any bytes: read as a URI, a
// taken one names an absolute path without a NUL, and writing that path
// back gives a URI that reads as the same; read as a path, an absolute one
// without a NUL makes a URI of every kind that reads back as it.

#include "FuzzCheck.h"
#include "SourceUri.h"

#include <QByteArray>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QByteArray path;
    const TSourceKind kind = ParseSourceUri(bytes, &path);
    if (kind != TSourceKind::None) {
        FUZZ_CHECK(path.startsWith('/') && !path.contains('\0'));
        FUZZ_CHECK(path.size() <= bytes.size());
        QByteArray again;
        FUZZ_CHECK(ParseSourceUri(SourceUri(kind, path), &again) == kind && again == path);
    }
    const bool namable = bytes.startsWith('/') && !bytes.contains('\0');
    for (const TSourceKind each :
         {TSourceKind::None, TSourceKind::Midi, TSourceKind::WaveBlocks, TSourceKind::WaveBytes}) {
        const QByteArray uri = SourceUri(each, bytes);
        FUZZ_CHECK(uri.isEmpty() == (each == TSourceKind::None || !namable));
        if (uri.isEmpty())
            continue;
        QByteArray back;
        FUZZ_CHECK(ParseSourceUri(uri, &back) == each && back == bytes);
    }
    return 0;
}
