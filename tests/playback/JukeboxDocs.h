#pragma once
// Jukebox documents for tests: one-bar documents named "a" to "d" that play
// keys 60, 62, 64 and 65 through the engine of CPlaybackFixture, a listener
// that records the jukebox's messages and a fixture with a list and a pause.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QObject>

#include "PlayDocument.h"
#include "playback/DocumentTransport.h"
#include "playback/Jukebox.h"
#include "playback/PlaybackMessages.h"

namespace play_test {

// A one-bar document whose quarter note tells which file it is.
class CTestJukeboxDoc : public IJukeboxDocument {
public:
    explicit CTestJukeboxDoc(int key, std::vector<std::string>& log, std::string name)
        : m_doc(std::make_unique<CPlayDoc>(1)), m_log(log), m_name(std::move(name))
    {
        m_doc->Note(0, 120, key);
        m_log.push_back("open " + m_name);
    }
    ~CTestJukeboxDoc() override
    {
        OnPlayRewindCommand(m_doc->GetMidi());
        m_log.push_back("close " + m_name);
    }
    void PlayMidi() override
    {
        if (!IsJukeboxPlaying())
            m_doc->GetMidi()->Play();
    }
    void PlayPause() override { OnPlayPauseCommand(m_doc->GetMidi()); }
    void Stop() override { OnPlayStopCommand(m_doc->GetMidi()); }
    CMidi* GetMidi() const override { return m_doc->GetMidi(); }

private:
    std::unique_ptr<CPlayDoc> m_doc;
    std::vector<std::string>& m_log;
    std::string m_name;
};

class CListener : public QObject {
public:
    bool event(QEvent* event) override
    {
        if (const unsigned message = CPlaybackMessageEvent::MessageOf(event)) {
            messages.push_back(message);
            return true;
        }
        return QObject::event(event);
    }
    std::vector<unsigned> messages;
};

struct JukeboxFixture {
    // Files "a".."d" play keys 60, 62, 64, 65; any other name fails to open.
    explicit JukeboxFixture(std::vector<std::string> list, int pause) : engine({"Synth"}, {}, "Synth\n")
    {
        CJukebox::SetOpener([this](const std::string& path) -> std::unique_ptr<IJukeboxDocument> {
            static const std::map<std::string, int> keys = {{"a", 60}, {"b", 62}, {"c", 64}, {"d", 65}};
            const auto it = keys.find(path);
            if (it == keys.end()) {
                log.push_back("fail " + path);
                return nullptr;
            }
            return std::make_unique<CTestJukeboxDoc>(it->second, log, path);
        });
        jukebox = CJukebox::GetJukebox(true);
        jukebox->PlayList() = std::move(list);
        jukebox->SetPause(pause);
    }
    ~JukeboxFixture()
    {
        CJukebox::Destroy();
        CJukebox::SetOpener({});
        CPlaybackFixture::Deliver();
    }
    void Start()
    {
        jukebox->Play(&listener);
        Deliver();
    }
    // Messages posted while handling others come in the next rounds.
    static void Deliver()
    {
        for (int round = 0; round < 4; ++round)
            CPlaybackFixture::Deliver();
    }
    std::vector<int> Keys()
    {
        std::vector<int> keys;
        for (const auto& [ms, key] : NoteOns(engine))
            keys.push_back(key);
        return keys;
    }

    CPlaybackFixture engine;
    CJukebox* jukebox = nullptr;
    CListener listener;
    std::vector<std::string> log;
};


} // namespace play_test
