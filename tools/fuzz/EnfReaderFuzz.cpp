// Feeds arbitrary bytes to the ENF file reader as a whole file: every load
// must end in a complete score or a refusal, and a loaded score must save,
// measure its texts, lay out in pages and draw on the recording back end,
// with the editor's handles, anchor lines and staff markers. Tablature
// staves then take their rhythm and every tablature column its fingering.
// The score is then linked to a MIDI form, its queues flushed, and every
// part's play order built.

#include <cstdint>
#include <memory>
#include <vector>

#include "score/edit/ScoreDocModel.h"
#include "layout/LineStaff.h"
#include "layout/PageLine.h"
#include "layout/RecordingDeviceContext.h"
#include "layout/ScorePage.h"
#include "layout/ScorePainter.h"
#include "midi/Midi.h"
#include "midi/MidiPart.h"
#include "midi/MidiPlayOrder.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/EnfWriter.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/SystemManager.h"
#include "score/stream/EnfStream.h"
#include "score/symbols/VerticalEvent.h"

namespace {

// The first view's device: opening measures texts on it and lays out.
class CRecordingView final : public IFirstViewDevice {
public:
    IDeviceContext* AcquireDeviceContext() override { return &dc; }
    void ReleaseDeviceContext(IDeviceContext*) override { dc.Clear(); }
    CRecordingDeviceContext dc;
};

// The tablature passes of a finished part over whatever the file held.
void RunTablaturePasses(CScore& score)
{
    for (int p = 0; p < score.GetPartCount(); ++p) {
        CSystemManager& manager = score.GetPart(p)->GetSystemManager();
        manager.LinkTablatureStaves();
        for (int s = 0; s < manager.GetStaffCount(); ++s) {
            CStaff* staff = manager.GetStaff(s);
            if (!staff || !staff->IsTablatureStaff())
                continue;
            for (int m = 0; m < staff->GetMeasureCount(); ++m) {
                CMeasure* measure = staff->GetMeasure(m);
                if (!measure)
                    continue;
                std::vector<CVerticalEventChunk*> columns;
                measure->CollectVerticalEvents(columns);
                for (CVerticalEventChunk* column : columns)
                    column->ReassignStrings(nullptr);
            }
        }
    }
}

// The MIDI form every open builds, with its regeneration and play orders; it
// lets go of the score before the score goes.
void LinkMidi(CScoreDocModel& doc, CScore& score)
{
    CMidi* midi = doc.GetMidi();
    midi->SetScore(nullptr);
    midi->SetScore(&score);
    midi->FlushRegenerationQueues();
    for (int p = 0; p < midi->GetPartCount(); ++p)
        if (std::unique_ptr<CMidiPlayOrder> order = midi->GetPart(p)->BuildPlayOrder())
            (void)order->GetTotalLength();
}

void UnlinkMidi(CScoreDocModel& doc)
{
    doc.GetMidi()->SetScore(nullptr);
    doc.GetMidi()->Clear();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One document for every run: building its settings schema dominates a run.
    static CScoreDocModel* const doc = new CScoreDocModel;
    static CRecordingView view;
    doc->SetFirstViewDevice(&view);
    auto score = std::make_unique<CScore>(0, doc);
    CEnfReadStream stream(std::vector<uint8_t>(data, data + size), 0, doc);
    if (score->LoadEnf(doc, stream)) {
        CEnfWriteStream written;
        try {
            WriteEnf(*score, written);
        } catch (const CEnfWriteError&) {
        }
        RunTablaturePasses(*score);
        LinkMidi(*doc, *score);
        score->RefreshParts(nullptr);
        CScorePainter painter(&score->GetTextStyles());
        painter.SetDocumentModel(score->GetDocument());
        CRecordingDeviceContext dc;
        for (int p = 0; p < score->GetPartCount(); ++p)
            for (const auto& page : score->GetPart(p)->GetPages()) {
                painter.SetScale(10.0);
                painter.Reset(kArrangeOneAtATime);
                page->RegisterGeometry(painter);
                painter.BeginDrawing(&dc, false, true);
                page->Draw(painter, nullptr);
                for (int l = 0; l < page->GetLineCount(); ++l) {
                    CPageLine& line = *page->GetLine(l);
                    line.PlaceStaffMarkers(painter);
                    for (int k = 0; k < line.GetLineStaffCount(); ++k) {
                        line.GetLineStaff(k)->DrawChunkItems(painter);
                        line.GetLineStaff(k)->DrawAnchorLines(painter);
                    }
                }
                painter.EndDrawing();
                dc.Clear();
            }
        UnlinkMidi(*doc);
    }
    return 0;
}
