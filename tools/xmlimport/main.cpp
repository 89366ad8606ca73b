// xmlimport: reads a partwise MusicXML file through the project's importer,
// saves the score as ENF and prints what was built (counts by kind, time),
// or the reason the file was refused and exit status 1 (2: the ENF could
// not be written).

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include <QGuiApplication>

#include "editing/OffscreenViewDevice.h"
#include "score/edit/EditTransaction.h"
#include "score/edit/ScoreDocModel.h"
#include "import/musicxml/MusicXmlImporter.h"
#include "score/EnfWriter.h"
#include "score/Part.h"
#include "score/Score.h"
#include "score/SystemManager.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: xmlimport in.musicxml out.enf\n");
        return 2;
    }
    const std::string in = argv[1], out = argv[2];
    // Texts are measured as a view of the program would, with its fonts;
    // the tool shows no window.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    COffscreenViewDevice view;
    CScoreDocModel document;
    document.SetFirstViewDevice(&view);
    document.SetScore(std::make_unique<CScore>(0, &document));
    CScore& score = *document.GetScore();
    const auto start = std::chrono::steady_clock::now();
    CEditTransaction transaction(&document, nullptr, document.GetIdCounter());
    transaction.SetScoreOverride(&score);
    CMusicXmlImporter importer(&score, nullptr);
    const bool ok = importer.Read(&transaction, in);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ok) {
        std::printf("%s: %s\n", in.c_str(), importer.GetError().c_str());
        return 1;
    }
    if (!SaveEnf(score, out)) {
        std::printf("%s: cannot be written\n", out.c_str());
        return 2;
    }
    const MusicXmlImportCounts& c = importer.GetCounts();
    std::printf("%s -> %s in %.3f s\n", in.c_str(), out.c_str(), seconds);
    std::printf("parts %d staves %d measures %d systems %d\n", c.parts, c.staves, c.measures,
                importer.GetPart()->GetSystemManager().GetSystemCount());
    std::printf("notes %d rests %d grace %d chord-members %d ties %d slurs %d tuplets %d beams %d\n", c.notes,
                c.rests, c.graceNotes, c.chords, c.ties, c.slurs, c.tuplets, c.beams);
    std::printf("lyrics %d dynamics %d wedges %d pedals %d clefs %d keys %d times %d harmonies %d dropped %d\n",
                c.lyrics, c.dynamics, c.wedges, c.pedals, c.clefs, c.keys, c.times, c.harmonies, c.dropped);
    return 0;
}
