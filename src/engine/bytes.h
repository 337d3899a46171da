// A byte buffer that one thread reuses from picture to picture, or from
// archive member to member, so that large buffers are mapped once.
#pragma once

#include <cstddef>
#include <memory>

namespace epub2pdf {

namespace engine {

using uchar = unsigned char;

// A reusable byte buffer whose contents start undefined: it is never
// cleared, and what it holds is dropped, not copied, when it grows. Pages
// that are never written are never touched, so a generous size costs no
// memory, and memory that is reused is not faulted in again. Sizes above
// a mebibyte are rounded up to whole mebibytes, so that buffers for pictures
// of about one size are all of one size and the allocator can reuse the
// memory of one for another.
class Bytes {
public:
    // At least `size` bytes; earlier contents are lost when it grows.
    uchar *room(size_t size)
    {
        if (size > capacity_) {
            constexpr size_t step = size_t(1) << 20;
            const size_t capacity = size <= step ? size : (size + step - 1) / step * step;
            data_.reset();
            data_.reset(new uchar[capacity]);
            capacity_ = capacity;
        }
        return data_.get();
    }

    uchar *data() const { return data_.get(); }
    size_t capacity() const { return capacity_; }

    // Gives the memory back.
    void free()
    {
        data_.reset();
        capacity_ = 0;
    }

private:
    std::unique_ptr<uchar[]> data_;
    size_t capacity_ = 0;
};

}  // namespace engine

}  // namespace epub2pdf
