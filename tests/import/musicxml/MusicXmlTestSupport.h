#pragma once
// Building small MusicXML texts and importing them into a fresh document.

#include <memory>
#include <string>
#include <vector>

#include "score/edit/EditTransaction.h"
#include "score/edit/ScoreDocModel.h"
#include "import/musicxml/MusicXmlImporter.h"
#include "score/Measure.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/Staff.h"
#include "score/System.h"
#include "score/SystemManager.h"

struct ImportedScore {
    CScoreDocModel document;
    bool ok = false;
    std::string error;
    MusicXmlImportCounts counts;
    CPart* part = nullptr;

    ImportedScore() { document.SetScore(std::make_unique<CScore>(0, &document)); }
    CScore& Score() const { return *document.GetScore(); }
    CSystemManager& Manager() const { return part->GetSystemManager(); }
    CStaff* Staff(int index) const { return Manager().GetStaff(index); }
    CMeasure* Measure(int staff, int system) const { return Staff(staff)->GetMeasure(system); }
};

// Without layout the columns keep the positions the import computed; a
// view, when given, measures the texts during the import.
inline std::unique_ptr<ImportedScore> ImportText(const std::string& xml, bool layout = false,
                                                 IFirstViewDevice* view = nullptr)
{
    auto imported = std::make_unique<ImportedScore>();
    imported->document.SetFirstViewDevice(view);
    CEditTransaction transaction(&imported->document, nullptr, imported->document.GetIdCounter());
    transaction.SetScoreOverride(&imported->Score());
    CMusicXmlImporter importer(&imported->Score(), nullptr);
    importer.SetFinalLayout(layout);
    imported->ok = importer.ReadBytes(&transaction, xml.data(), xml.size());
    imported->error = importer.GetError();
    imported->counts = importer.GetCounts();
    imported->part = importer.GetPart();
    imported->document.SetFirstViewDevice(nullptr);
    return imported;
}

// A partwise score of one part "P1" whose <part> holds the given measures.
inline std::string OnePart(const std::string& measures, const std::string& scorePartExtra = "")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise version=\"3.1\"><part-list>"
           "<score-part id=\"P1\"><part-name>Music</part-name>" +
           scorePartExtra + "</score-part></part-list><part id=\"P1\">" + measures + "</part></score-partwise>";
}

inline std::string Measure(const std::string& content, int number = 1)
{
    return "<measure number=\"" + std::to_string(number) + "\">" + content + "</measure>";
}

inline std::string Attributes(int divisions, int beats = 4, int beatType = 4, const std::string& extra = "")
{
    return "<attributes><divisions>" + std::to_string(divisions) + "</divisions><key><fifths>0</fifths></key>" +
           (beats > 0 ? "<time><beats>" + std::to_string(beats) + "</beats><beat-type>" + std::to_string(beatType) +
                            "</beat-type></time>"
                      : std::string()) +
           extra + "<clef><sign>G</sign><line>2</line></clef></attributes>";
}

// A pitched note; `middle` goes between duration and type (tie, voice),
// `after` behind the type (dot, accidental, staff, beam, notations, lyric).
inline std::string Note(const std::string& step, int octave, int duration, const std::string& type = "quarter",
                        const std::string& middle = "", const std::string& after = "", int alter = 0,
                        const std::string& before = "")
{
    return "<note>" + before + "<pitch><step>" + step + "</step>" +
           (alter != 0 ? "<alter>" + std::to_string(alter) + "</alter>" : std::string()) + "<octave>" +
           std::to_string(octave) + "</octave></pitch><duration>" + std::to_string(duration) + "</duration>" +
           middle + (type.empty() ? std::string() : "<type>" + type + "</type>") + after + "</note>";
}

// Every non-grace column x of a measure, in order.
inline std::vector<int32_t> ColumnPositions(const CMeasure* measure)
{
    std::vector<int32_t> xs;
    for (CVerticalEventChunk* event : measure->GetVerticalEvents())
        xs.push_back(event->GetXPosition());
    return xs;
}
