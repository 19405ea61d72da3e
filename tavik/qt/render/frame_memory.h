// Memory for the renderer's large pixel buffers (frames, layers). A 1600x960 frame spans 1,500
// pages of 4 KB, and theme objects blended over it touch rows a frame's width apart, each on a
// page of its own: on Linux these buffers ask for transparent huge pages (2 MB), so the blends'
// scattered rows stay within a few page-table entries.
#pragma once

#include <QImage>
#include <cstddef>
#include <memory>

namespace tavik::qt {

// A block of `bytes`, aligned for huge pages and advised to use them where the system allows;
// throws std::bad_alloc when there is no memory for it.
struct PixelMemory {
    struct Free {
        void operator()(unsigned char* p) const noexcept;
    };
    std::unique_ptr<unsigned char[], Free> data;
    std::size_t bytes = 0;
};
PixelMemory allocate_pixels(std::size_t bytes);

// An image of `size` (a format of 32 bits a pixel) over memory from allocate_pixels(), freed
// with the image's last copy; a null image when there is no memory for it.
QImage large_image(QSize size, QImage::Format format);

}  // namespace tavik::qt
