/*
 * Tells which symbol a rectangle of the current image shows by running one of the engine's nets on
 * it. Most entries are thin calls of Classify, which informs the tool watcher, checks that the net
 * is loaded, looks for a remembered answer and only then runs the net. The entries that take a
 * caller's image, RankSingleDigit and RecognizeTextSymbols use their net directly. An image must
 * be set before a loaded net is asked about the page, and replacing it empties the remembered
 * answers.
 */
#include "recognition/engine/Tessel.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "recognition/engine/VerScanner.h"

namespace tessel {

namespace {

// Function-local, so the watcher is constructed on first use, even if another file's static
// initialiser asks for it.
ClassifyWatcher& Watcher()
{
    static ClassifyWatcher watcher;
    return watcher;
}

} // namespace

void SetClassifyWatcherForTools(ClassifyWatcher watcher)
{
    Watcher() = std::move(watcher);
}

bool HasClassifyWatcherForTools()
{
    return bool(Watcher());
}

Tessel::Tessel() = default;

Tessel::~Tessel() = default;

// Listed in load order, which differs from the order of the members. A new net must be added here
// as well, or neither LoadAllNets nor ClearImages reaches it.
std::array<LearnedNet*, 21> Tessel::Nets()
{
    return {&m_allNet,
            &m_musicalSymbolsNet,
            &m_noteheadsNet,
            &m_dotNet,
            &m_netDigits,
            &m_timeSignNumbersNet,
            &m_flagNet,
            &m_trillNet,
            &m_restsNet,
            &m_shortTieNet,
            &m_simileMarkNet,
            &m_singleDigitsNet,
            &m_solidNoteheadsNet,
            &m_stemMiddlesNet,
            &m_stemNotesLinesNet,
            &m_stemNotesSpacesNet,
            &m_pedalsNet,
            &m_semicircleTimeSignNet,
            &m_wholeNotesOnLineNet,
            &m_wholeNotesOnSpaceNet,
            &m_wholeNotesNet};
}

void Tessel::LoadAllNets()
{
    m_answers.clear();
    for (LearnedNet* net : Nets()) // in load order
        if (!net->IsLoaded())
            net->Load();
}

// The keys in m_answers hold no image, so the answers have to go together with it. The text
// parameter also falls back to 0, hence SetTextParameter has to follow SetImage.
void Tessel::ClearImages()
{
    m_images.clear();
    m_answers.clear();
    for (LearnedNet* net : Nets())
        net->ForgetInputs(); // each page starts afresh
    m_textParameter = 0;
}

void Tessel::SetImage(const ImagePtr& image)
{
    ClearImages();
    m_images.push_back(image);
}

const ImagePtr& Tessel::CurrentImage() const
{
    if (m_images.empty() || !m_images.front())
        throw std::logic_error("tessel::Tessel used without an image");
    return m_images.front();
}

SymbolData Tessel::Classify(LearnedNet& net, const XYWHRect& rect)
{
    SymbolData out;
    // Runs ahead of the loaded check and the lookup, so repeated requests are reported too. The
    // string_view handed over points into the local name; a watcher that wants to keep the text
    // must copy it.
    if (const ClassifyWatcher& watcher = Watcher(); watcher && !m_images.empty() && m_images.front()) {
        const std::string name = net.Name();
        const std::string& path = EngineDataPath();
        watcher(name.compare(0, path.size(), path) == 0 ? std::string_view(name).substr(path.size())
                                                        : std::string_view(name),
                *m_images.front(), rect);
    }
    // Tested before CurrentImage, so an unloaded net answers zeros even with no image set, and
    // nothing is remembered for it.
    if (!net.IsLoaded())
        return out;
    const auto key = std::make_tuple(static_cast<const LearnedNet*>(&net), rect.x, rect.y, rect.width, rect.height);
    if (const auto known = m_answers.find(key); known != m_answers.end())
        return known->second;
    net.ClassifyBest(*CurrentImage(), rect, out);
    m_answers.emplace(key, out);
    return out;
}

SymbolData Tessel::ClassifyTimeSignNumber(const XYWHRect& rect)
{
    return Classify(m_timeSignNumbersNet, rect);
}
SymbolData Tessel::ClassifyFlag(const XYWHRect& rect)
{
    return Classify(m_flagNet, rect);
}
SymbolData Tessel::ClassifyTrill(const XYWHRect& rect)
{
    return Classify(m_trillNet, rect);
}
SymbolData Tessel::ClassifyNotehead(const XYWHRect& rect)
{
    return Classify(m_noteheadsNet, rect);
}
SymbolData Tessel::ClassifyRest(const XYWHRect& rect)
{
    return Classify(m_restsNet, rect);
}
// Bypasses Classify: the key has no image, so an answer from another image would later pass for
// one of the page's. The watcher and a test engine's override are bypassed too.
SymbolData Tessel::ClassifyRestOn(const Image& image, const XYWHRect& rect)
{
    SymbolData out;
    if (m_restsNet.IsLoaded())
        m_restsNet.ClassifyBest(image, rect, out);
    return out;
}
SymbolData Tessel::ClassifyShortTie(const XYWHRect& rect)
{
    return Classify(m_shortTieNet, rect);
}
SymbolData Tessel::ClassifySimileMark(const XYWHRect& rect)
{
    return Classify(m_simileMarkNet, rect);
}
SymbolData Tessel::ClassifySingleDigit(const XYWHRect& rect)
{
    return Classify(m_singleDigitsNet, rect);
}
// Skips Classify for the same reason as ClassifyRestOn.
SymbolData Tessel::ClassifySingleDigitOn(const Image& image, const XYWHRect& rect)
{
    SymbolData out;
    if (m_singleDigitsNet.IsLoaded())
        m_singleDigitsNet.ClassifyBest(image, rect, out);
    return out;
}
// An unloaded net leaves the requested number of alternatives in place, all zero. With a loaded
// net and no image, CurrentImage throws.
ComplexSymbolData Tessel::RankSingleDigit(const XYWHRect& rect, int alternatives)
{
    ComplexSymbolData out(rect, alternatives);
    if (m_singleDigitsNet.IsLoaded() && CurrentImage())
        m_singleDigitsNet.ClassifyAll(*CurrentImage(), out);
    return out;
}
SymbolData Tessel::ClassifySolidNotehead(const XYWHRect& rect)
{
    return Classify(m_solidNoteheadsNet, rect);
}
SymbolData Tessel::ClassifyStemMiddle(const XYWHRect& rect)
{
    return Classify(m_stemMiddlesNet, rect);
}
SymbolData Tessel::ClassifyDot(const XYWHRect& rect)
{
    return Classify(m_dotNet, rect);
}
SymbolData Tessel::ClassifyPedal(const XYWHRect& rect)
{
    return Classify(m_pedalsNet, rect);
}
SymbolData Tessel::ClassifyStemNoteOnLine(const XYWHRect& rect)
{
    return Classify(m_stemNotesLinesNet, rect);
}
SymbolData Tessel::ClassifyStemNoteInSpace(const XYWHRect& rect)
{
    return Classify(m_stemNotesSpacesNet, rect);
}
SymbolData Tessel::ClassifyWholeNoteOnLine(const XYWHRect& rect)
{
    return Classify(m_wholeNotesOnLineNet, rect);
}
SymbolData Tessel::ClassifyWholeNoteInSpace(const XYWHRect& rect)
{
    return Classify(m_wholeNotesOnSpaceNet, rect);
}
SymbolData Tessel::ClassifyWholeNote(const XYWHRect& rect)
{
    return Classify(m_wholeNotesNet, rect);
}
SymbolData Tessel::ClassifySemicircleTimeSign(const XYWHRect& rect)
{
    return Classify(m_semicircleTimeSignNet, rect);
}

// Hands out a fresh copy, so changing it does not alter the remembered answer.
boost::shared_ptr<SymbolData> Tessel::ClassifyCharacter(const XYWHRect& rect)
{
    return boost::shared_ptr<SymbolData>(new SymbolData(Classify(m_allNet, rect)));
}

boost::shared_ptr<SymbolData> Tessel::ClassifyMusicalSymbol(const XYWHRect& rect)
{
    return boost::shared_ptr<SymbolData>(new SymbolData(Classify(m_musicalSymbolsNet, rect)));
}

// The scanner first collects the objects in rect; the recognizer then gets the character net
// itself, so its work does not pass through Classify.
void Tessel::RecognizeTextSymbols(const XYWHRect& rect, SymbolList& results, int32_t alternatives)
{
    if (!m_allNet.IsLoaded())
        return;
    const ImagePtr& image = CurrentImage();
    VerScanner scanner(image, rect.x, rect.y, rect.width, rect.height);
    scanner.Run();
    const VerObjectList objects = scanner.TakeObjects();
    TextSymbolRecognizer recognizer(image, rect, m_allNet, objects, results, alternatives, m_textParameter);
    recognizer.Run();
}

} // namespace tessel
