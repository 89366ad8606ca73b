/*
 * Lends out a device context that paints on a small in-memory image; each acquire builds a painter
 * and context, and release destroys both.
 */
#include "editing/OffscreenViewDevice.h"

#include <QImage>
#include <QPainter>

#include "layout/QtDeviceContext.h"

struct COffscreenViewDevice::Impl {
    QImage image{64, 64, QImage::Format_RGB32};
    std::unique_ptr<QPainter> painter;
    std::unique_ptr<CQtDeviceContext> dc;
};

COffscreenViewDevice::COffscreenViewDevice() : m_impl(std::make_unique<Impl>()) {}

COffscreenViewDevice::~COffscreenViewDevice() = default;

IDeviceContext* COffscreenViewDevice::AcquireDeviceContext()
{
    m_impl->painter = std::make_unique<QPainter>(&m_impl->image);
    m_impl->dc = std::make_unique<CQtDeviceContext>(*m_impl->painter, nullptr);
    return m_impl->dc.get();
}

void COffscreenViewDevice::ReleaseDeviceContext(IDeviceContext*)
{
    // The context was built on the painter, so it must go first.
    m_impl->dc.reset();
    m_impl->painter.reset();
}
