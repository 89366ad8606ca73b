/*
 * Reads a document setting through the score's properties, answering the caller's fallback when
 * score or properties are missing.
 */
#include "layout/LayoutSettings.h"

#include "score/Score.h"
#include "settings/PropertiesOwner.h"

namespace layout_settings {

int32_t ReadDocSetting(const CScore* score, uint32_t id, int32_t fallback)
{
    const IPropertiesOwner* properties = score ? score->GetDocProperties() : nullptr;
    return properties ? properties->GetPrefInt(id) : fallback;
}

} // namespace layout_settings
