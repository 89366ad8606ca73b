/*
 * Calls the installed maker for an engine or text reader, falling back to a net-loaded Tessel and
 * to null respectively.
 */
#include "recognition/run/RecognitionFactories.h"

#include "recognition/engine/Tessel.h"

std::unique_ptr<tessel::Tessel> RecognitionFactories::MakeEngine() const {
    if (engine) return engine();
    auto made = std::make_unique<tessel::Tessel>();
    made->LoadAllNets();
    return made;
}

std::unique_ptr<CRegionTextReader> RecognitionFactories::MakeTextReader() const {
    return textReader ? textReader() : nullptr;
}
