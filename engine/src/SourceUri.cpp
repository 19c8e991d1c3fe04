/*
 * Packs the kind of a source and an absolute file path into one URI, and unpacks it again. The
 * kind travels as the scheme and the path as percent-encoded bytes, with no character set assumed.
 * Both directions share Plain, so whatever SourceUri leaves unescaped ParseSourceUri accepts as it
 * stands.
 */
#include "SourceUri.h"

namespace {

// The kinds ParseSourceUri tries; one with a scheme but no entry here could be written but not
// read back. None stays out, as it has no scheme.
constexpr TSourceKind Kinds[] = {TSourceKind::Midi, TSourceKind::WaveBlocks,
                                 TSourceKind::WaveBytes};

// RFC 3986's unreserved characters, and the path's slashes.
bool Plain(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

const char* SourceScheme(TSourceKind kind) {
    switch (kind) {
    case TSourceKind::Midi:
        return "sonello-midi";
    case TSourceKind::WaveBlocks:
        return "sonello-adpcm";
    case TSourceKind::WaveBytes:
        return "sonello-wave";
    case TSourceKind::None:
        break;
    }
    return nullptr;
}

QByteArray SourceUri(TSourceKind kind, const QByteArray& path) {
    const char* scheme = SourceScheme(kind);
    if (!scheme || !path.startsWith('/') || path.contains('\0'))
        return {};
    static const char Hex[] = "0123456789ABCDEF";
    QByteArray uri = QByteArray(scheme) + "://";
    uri.reserve(uri.size() + path.size() * 3);
    for (const char c : path) {
        if (Plain(c)) {
            uri.append(c);
            continue;
        }
        // Unsigned first: a negative char shifted right would index before Hex. Byte 0xE9 gives 14
        // and 9, so "%E9".
        const auto byte = quint8(c);
        uri.append('%').append(Hex[byte >> 4]).append(Hex[byte & 15]);
    }
    return uri;
}

TSourceKind ParseSourceUri(const QByteArray& uri, QByteArray* path) {
    for (const TSourceKind kind : Kinds) {
        const QByteArray prefix = QByteArray(SourceScheme(kind)) + "://";
        if (!uri.startsWith(prefix))
            continue;
        QByteArray decoded;
        decoded.reserve(uri.size() - prefix.size());
        for (qsizetype i = prefix.size(); i < uri.size(); ++i) {
            const char c = uri[i];
            if (c != '%') {
                if (!Plain(c))
                    return TSourceKind::None;
                decoded.append(c);
                continue;
            }
            // Both digits must lie inside the URI, so a trailing "%4" is refused. "%2F" gives 2 *
            // 16 + 15 = 47, the slash.
            const int high = i + 2 < uri.size() ? HexValue(uri[i + 1]) : -1;
            const int low = high >= 0 ? HexValue(uri[i + 2]) : -1;
            if (low < 0)
                return TSourceKind::None;
            decoded.append(char(high * 16 + low));
            i += 2;
        }
        // Checked after decoding, so an escaped "%00" is caught too. The caller's path is written
        // only once everything has passed.
        if (!decoded.startsWith('/') || decoded.contains('\0'))
            return TSourceKind::None;
        *path = decoded;
        return kind;
    }
    return TSourceKind::None;
}
