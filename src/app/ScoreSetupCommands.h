#pragma once
// Commands of the score's setup: the page setup of its parts (32818), its
// default tempo (32889), its instrument templates (32816), and the model
// steps behind them.

class CEditTransaction;
class CInstrumentTable;
class CPageTemplates;
class CPart;
class CScore;

namespace score_setup {

constexpr int kPageSetupCommand = 32818;
constexpr int kDefaultTempoCommand = 32889;
constexpr int kInstrumentTemplatesCommand = 32816;
constexpr int kCloseOverlayCommand = 865;

// The setup goes to `current`, or with `allParts` to every part, in one
// step "Page settings"; the parts are laid out again.
void ApplyPageSetup(CScore& score, CEditTransaction* transaction, CPart* current, const CPageTemplates& setup,
                    bool allParts);

// The edited templates in one step "Change score voices".
void ApplyInstrumentTemplates(CScore& score, CEditTransaction* transaction, const CInstrumentTable& table);

} // namespace score_setup
