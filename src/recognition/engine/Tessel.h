#pragma once
// The recognition engine of one page: owns the 21 nets and the current page image,
// and offers a classify entry per net and the text-symbol pass. One thread uses it.

#include <boost/core/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string_view>
#include <tuple>
#include <vector>

#include "recognition/engine/EngineImage.h"
#include "recognition/engine/Geometry.h"
#include "recognition/engine/Nets.h"
#include "recognition/engine/SymbolData.h"
#include "recognition/engine/TextSymbolRecognizer.h"

namespace tessel {

// Developer tools only (the training-data harvester): called on every classify
// entry with the net's file name, the page image and the rectangle, whether the
// net is loaded or not. Process-wide; set it before recognition starts.
using ClassifyWatcher = std::function<void(std::string_view net, const Image& image, const XYWHRect& rect)>;
void SetClassifyWatcherForTools(ClassifyWatcher watcher);
bool HasClassifyWatcherForTools();

class Tessel : private boost::noncopyable {
public:
    Tessel();
    virtual ~Tessel();

    // Loads every net not loaded yet; nets without built-in weights stay unloaded.
    // A malformed stream throws FileReadException, leaving that net and the later ones unloaded.
    void LoadAllNets();
    void ClearImages();
    // Replaces the images by this one, the current image of every entry below.
    void SetImage(const ImagePtr& image);

    int32_t TextParameter() const { return m_textParameter; }
    void SetTextParameter(int32_t parameter) { m_textParameter = parameter; }

    // Each answers the zeroed record when its net is not loaded.
    SymbolData ClassifyTimeSignNumber(const XYWHRect& rect);
    SymbolData ClassifyFlag(const XYWHRect& rect);
    SymbolData ClassifyTrill(const XYWHRect& rect);
    SymbolData ClassifyNotehead(const XYWHRect& rect);
    SymbolData ClassifyRest(const XYWHRect& rect);
    // The rests net on the caller's image instead of the page's (not remembered).
    SymbolData ClassifyRestOn(const Image& image, const XYWHRect& rect);
    SymbolData ClassifyShortTie(const XYWHRect& rect);
    SymbolData ClassifySimileMark(const XYWHRect& rect);
    SymbolData ClassifySingleDigit(const XYWHRect& rect);
    // The single-digit net on the caller's image instead of the page's (not remembered).
    SymbolData ClassifySingleDigitOn(const Image& image, const XYWHRect& rect);
    // The single-digit net's answers for rect on the page, best first (none when not loaded).
    ComplexSymbolData RankSingleDigit(const XYWHRect& rect, int alternatives);
    SymbolData ClassifySolidNotehead(const XYWHRect& rect);
    SymbolData ClassifyStemMiddle(const XYWHRect& rect);
    SymbolData ClassifyDot(const XYWHRect& rect);
    SymbolData ClassifyPedal(const XYWHRect& rect);
    SymbolData ClassifyStemNoteOnLine(const XYWHRect& rect);
    SymbolData ClassifyStemNoteInSpace(const XYWHRect& rect);
    SymbolData ClassifyWholeNoteOnLine(const XYWHRect& rect);
    SymbolData ClassifyWholeNoteInSpace(const XYWHRect& rect);
    SymbolData ClassifyWholeNote(const XYWHRect& rect);
    SymbolData ClassifySemicircleTimeSign(const XYWHRect& rect);
    boost::shared_ptr<SymbolData> ClassifyCharacter(const XYWHRect& rect);
    boost::shared_ptr<SymbolData> ClassifyMusicalSymbol(const XYWHRect& rect);

    // Appends the text symbols found in rect, each with that many alternatives;
    // does nothing unless the character net is loaded.
    void RecognizeTextSymbols(const XYWHRect& rect, SymbolList& results, int32_t alternatives);

protected:
    // Every classify entry goes through here; test engines answer from a script.
    virtual SymbolData Classify(LearnedNet& net, const XYWHRect& rect);

private:
    const ImagePtr& CurrentImage() const;
    std::array<LearnedNet*, 21> Nets();

    std::vector<ImagePtr> m_images;
    int32_t m_textParameter = 0;
    // Answers of loaded nets on the current image, which the engine never changes:
    // a window asked again is answered from here.
    std::map<std::tuple<const LearnedNet*, int32_t, int32_t, int32_t, int32_t>, SymbolData> m_answers;

    AllNet m_allNet;
    DotNet m_dotNet;
    FlagNet m_flagNet;
    MusicalSymbolsNet m_musicalSymbolsNet;
    NoteheadsNet m_noteheadsNet;
    NetDigits m_netDigits;
    TimeSignNumbersNet m_timeSignNumbersNet;
    TrillNet m_trillNet;
    RestsNet m_restsNet;
    SemicircleTimeSignNet m_semicircleTimeSignNet;
    ShortTieNet m_shortTieNet;
    SimileMarkNet m_simileMarkNet;
    SingleDigitsNet m_singleDigitsNet;
    SolidNoteheadsNet m_solidNoteheadsNet;
    StemMiddlesNet m_stemMiddlesNet;
    StemNotesLinesNet m_stemNotesLinesNet;
    StemNotesSpacesNet m_stemNotesSpacesNet;
    PedalsNet m_pedalsNet;
    WholeNotesOnLineNet m_wholeNotesOnLineNet;
    WholeNotesOnSpaceNet m_wholeNotesOnSpaceNet;
    WholeNotesNet m_wholeNotesNet;
};

} // namespace tessel
