/*
 * Connects the separate recognition mends to their two entry points: a bar hook handed to the
 * score model, and a fixed sequence of passes over a finished part.
 */
#include "recognition/finish/BarMends.h"

#include "recognition/finish/DottedPairs.h"
#include "recognition/finish/RecognisedVoices.h"
#include "recognition/finish/WornRests.h"
#include "recognition/finish/WornTuplets.h"
#include "score/RecognisedBarMends.h"

namespace {

class CBarMends final : public IRecognisedBarMends {
public:
    void MendBar(CMeasure& measure, CEditTransaction* transaction) override
    {
        SeparateVoicesByStem(measure, transaction);
        // SeparateVoicesByStem completes tuplets only while trying a new voice split, so bars it
        // leaves early need this call.
        CompleteTuplets(measure, transaction);
        SplitStaggeredColumns(measure, transaction);
    }
};

} // namespace

void InstallRecognisedBarMends()
{
    // Static because the model is given its address, which must outlive this call.
    static CBarMends mends;
    SetRecognisedBarMends(&mends);
}

void MendFinishedPart(CPart& part, CEditTransaction* transaction, bool tuplets, bool tripletsOnly,
                      const std::vector<RefusedTupletNumber>& refused)
{
    MendDottedPairs(part, transaction);
    if (tuplets)
        MakeWornTuplets(part, transaction, tripletsOnly, refused);
    MendWornRests(part, transaction);
    DropCrowdedRests(part, transaction);
    MendWornDots(part, transaction);
}
