#pragma once
// Base of the engine's recognition tasks: an image, a task parameter and Run.

#include <boost/core/noncopyable.hpp>

#include <cstdint>
#include <utility>

#include "recognition/engine/EngineImage.h"

namespace tessel {

class RecogTask : private boost::noncopyable {
public:
    virtual ~RecogTask() = default;
    // True when done.
    virtual bool Run() = 0;
    virtual void SetParameter(int32_t parameter) { m_parameter = parameter; }
    virtual int32_t Parameter() const { return m_parameter; }

protected:
    RecogTask(ImagePtr image, int32_t parameter) : m_image(std::move(image)), m_parameter(parameter) {}
    const ImagePtr& TaskImage() const { return m_image; }

private:
    ImagePtr m_image;
    int32_t m_parameter = 0;
};

} // namespace tessel
