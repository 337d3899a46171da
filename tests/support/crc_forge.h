// Files with equal size and equal CRC-32 but different bytes, for tests of
// what tells repeated content apart.
#pragma once

#include <QByteArray>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

// The CRC-32 of ZIP and PNG (reflected polynomial 0xEDB88320).
inline quint32 crc32Of(const QByteArray &data, quint32 crc = 0)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (const char ch : data)
        crc = table[(crc ^ quint8(ch)) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Four bytes `p` for which crc32Of(make(p)) == target, where `make` builds a
// file of a fixed length around the four bytes (anywhere in it; other bytes
// may depend on them, as a PNG chunk's CRC does). The CRC-32 of data of a
// fixed length is affine in its bits, so the bytes are found by solving 32
// linear equations over GF(2). Empty when the equations have no solution.
inline std::optional<QByteArray> forgeCrc(const std::function<QByteArray(const QByteArray &)> &make, quint32 target)
{
    auto bytes_of = [](quint32 v) {
        QByteArray p(4, '\0');
        for (int i = 0; i < 4; ++i)
            p[i] = char((v >> (8 * i)) & 0xFF);
        return p;
    };
    const quint32 base = crc32Of(make(bytes_of(0)));
    // Column i: how bit i of the four bytes changes the CRC.
    std::array<quint32, 32> cols{};
    for (int i = 0; i < 32; ++i)
        cols[size_t(i)] = crc32Of(make(bytes_of(1u << i))) ^ base;
    // Solve sum of x_i * cols[i] = want by elimination on rows (CRC bits).
    const quint32 want = target ^ base;
    std::array<quint64, 32> rows{};  // low 32 bits: coefficients; bit 32: right side
    for (int r = 0; r < 32; ++r) {
        quint64 row = 0;
        for (int c = 0; c < 32; ++c)
            if ((cols[size_t(c)] >> r) & 1)
                row |= quint64(1) << c;
        if ((want >> r) & 1)
            row |= quint64(1) << 32;
        rows[size_t(r)] = row;
    }
    std::array<int, 32> pivot_row{};
    pivot_row.fill(-1);
    int next = 0;
    for (int c = 0; c < 32 && next < 32; ++c) {
        int found = -1;
        for (int r = next; r < 32; ++r)
            if ((rows[size_t(r)] >> c) & 1) {
                found = r;
                break;
            }
        if (found < 0)
            continue;
        std::swap(rows[size_t(found)], rows[size_t(next)]);
        for (int r = 0; r < 32; ++r)
            if (r != next && ((rows[size_t(r)] >> c) & 1))
                rows[size_t(r)] ^= rows[size_t(next)];
        pivot_row[size_t(c)] = next++;
    }
    for (int r = next; r < 32; ++r)
        if ((rows[size_t(r)] >> 32) & 1)
            return std::nullopt;
    quint32 x = 0;
    for (int c = 0; c < 32; ++c)
        if (pivot_row[size_t(c)] >= 0 && ((rows[size_t(pivot_row[size_t(c)])] >> 32) & 1))
            x |= 1u << c;
    const QByteArray patch = bytes_of(x);
    if (crc32Of(make(patch)) != target)
        return std::nullopt;
    return patch;
}
