// A member of the book's archive that is read whole, and the buffer its data
// is read into.
#pragma once

#include <QString>

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace epub2pdf {

namespace engine {

// A picture member read straight from the book's archive instead of from an
// unpacked file.
struct ArchiveMember {
    quint64 index = 0;  // libzip's index
    QString name;       // as the archive names it
    quint64 size = 0;   // declared unpacked size
    quint64 packed = 0;
    quint32 crc = 0;
    bool stored = false;  // not compressed
};

// Allocates without initialising: a vector of bytes that is resized before
// it is written over is then never cleared first.
template <class T>
struct NoInitAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = NoInitAllocator<U>;
    };
    NoInitAllocator() = default;
    template <class U>
    NoInitAllocator(const NoInitAllocator<U> &) noexcept {}
    template <class U>
    void construct(U *p) noexcept(std::is_nothrow_default_constructible<U>::value)
    {
        ::new (static_cast<void *>(p)) U;
    }
    template <class U, class... Args>
    void construct(U *p, Args &&...args)
    {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }
};

using ByteVector = std::vector<char, NoInitAllocator<char>>;

}  // namespace engine

}  // namespace epub2pdf
