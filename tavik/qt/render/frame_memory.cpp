#include "tavik/qt/render/frame_memory.h"

#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tavik::qt {

namespace {

constexpr std::size_t HUGE_PAGE = 2 * 1024 * 1024;

}  // namespace

void PixelMemory::Free::operator()(unsigned char* p) const noexcept {
    std::free(p);
}

PixelMemory allocate_pixels(std::size_t bytes) {
    PixelMemory m;
    if (bytes == 0) return m;
    // Smaller buffers are not worth a huge page of their own.
    const bool huge = bytes >= HUGE_PAGE;
    const std::size_t align = huge ? HUGE_PAGE : 64;
    const std::size_t rounded = (bytes + align - 1) / align * align;
    void* p = std::aligned_alloc(align, rounded);
    if (!p) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (huge) madvise(p, rounded, MADV_HUGEPAGE);  // advice only: no huge pages is fine
#endif
    m.data.reset(static_cast<unsigned char*>(p));
    m.bytes = rounded;
    return m;
}

QImage large_image(QSize size, QImage::Format format) {
    if (size.isEmpty()) return QImage(size, format);
    const qsizetype stride = qsizetype(size.width()) * 4;
    PixelMemory m;
    try {
        m = allocate_pixels(std::size_t(stride) * size.height());
    } catch (const std::bad_alloc&) {
        return QImage(size, format);  // Qt's own memory, or a null image as it gives then
    }
    unsigned char* data = m.data.release();
    return QImage(
        data, size.width(), size.height(), stride, format, [](void* p) { std::free(p); }, data);
}

}  // namespace tavik::qt
