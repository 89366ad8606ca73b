#pragma once
// An offscreen image standing in for a document's first view while a file
// opens on a worker thread: texts are measured with its device context.

#include <memory>

#include "score/edit/ScoreDocModel.h"

class COffscreenViewDevice final : public IFirstViewDevice {
public:
    COffscreenViewDevice();
    ~COffscreenViewDevice();
    IDeviceContext* AcquireDeviceContext() override;
    void ReleaseDeviceContext(IDeviceContext* dc) override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
