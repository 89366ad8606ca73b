#pragma once
// Settings the page layout reads. Document settings come from the score's
// document; the application's through CScoreDocModel::ModelSettingOf.

#include <cstdint>

class CScore;

namespace layout_settings {

// Application settings (read through CScoreDocModel::ModelSettingOf).
constexpr uint32_t kShowMargins = 66;
constexpr uint32_t kPrintColours = 1539;
constexpr uint32_t kPrintNoteValues = 72;

// Document settings.
constexpr uint32_t kPartNames = 8240;
constexpr uint32_t kPageNumbers = 8244;
constexpr uint32_t kPageNumberHorizontal = 8245;
constexpr uint32_t kPageNumberVertical = 8246;
constexpr uint32_t kLyricAppearance = 8247;
constexpr uint32_t kShowClefs = 8254;
constexpr uint32_t kFirstPageNumber = 8300;

// The document setting, or its schema default without a document.
int32_t ReadDocSetting(const CScore* score, uint32_t id, int32_t fallback);

} // namespace layout_settings
