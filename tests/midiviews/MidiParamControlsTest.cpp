// The in-place parameter editors, the colour pickers and the controller picker.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPainter>
#include <QTest>

#include "score/edit/EditTransaction.h"
#include "midi/MidiInstrument.h"
#include "midi/MidiParam.h"
#include "midiviews/MidiParamControls.h"
#include "playback/MidiPortManager.h"
#include "playback/NoteAudition.h"
#include "MidiViewTestSupport.h"

namespace {

// Hears the applied messages and applies each, as the event list does.
class CAppliedReceiver : public QObject {
public:
    // The transaction may be null. Apply then gets null as well, and no step is opened around the
    // change.
    explicit CAppliedReceiver(CEditTransaction* transaction) : m_transaction(transaction) {}
    bool event(QEvent* e) override
    {
        if (e->type() != CMidiParamAppliedEvent::kType)
            return QObject::event(e);
        // The cast is valid because the type was checked above; other events go to QObject. The
        // tests keep the parameter alive until the posted message has been delivered.
        auto* applied = static_cast<CMidiParamAppliedEvent*>(e);
        if (m_transaction)
            m_transaction->Begin(0);
        // Begin and End enclose a single message, so each one could become a step of its own. The
        // result of Apply is kept, and it tells whether the value changed.
        changes.push_back(applied->param->Apply(m_transaction));
        if (m_transaction)
            m_transaction->End();
        return true;
    }
    std::vector<bool> changes;

private:
    CEditTransaction* m_transaction;
};

struct ParamFixture {
    ParamFixture() : doc(2, 2, true)
    {
        // Channels as asked: no port manager left by earlier auditions reallocates them.
        StopNoteAudition();
        // The sounding note is stopped first, while its port manager still exists.
        CMidiPortManager::Destroy();
        note = doc.AddNote(1, 0, 240, 60);
        note->SetVelocities(80, 80);
        // The null transaction puts the instrument in without a step, so the undo count in a test
        // covers only its own edits. The note gets channel 3 through this instrument.
        instrument = InsertMidiInstrumentEdit(nullptr, doc.GetMidi(), 0, 0, 3, false, true);
        note->SetInstrument(instrument);
    }
    // No event loop runs in these tests, so posted messages wait until this call. It delivers
    // those of the given receiver only.
    void Deliver(QObject* receiver) { QCoreApplication::sendPostedEvents(receiver); }

    CTestMidiDoc doc;
    CMidiNote* note;
    CMidiInstrument* instrument;
};

} // namespace

TEST(MidiParamControls, TheTextFieldRefusesCharactersOutsideTheParametersSet)
{
    ParamFixture f;
    auto param = f.note->CreateParam(5); // velocity
    ASSERT_NE(param, nullptr);
    // Declared before its child control, and so destroyed after it. In the other order the parent
    // would delete a child that lives on the stack.
    QWidget parent;
    CMidiParamEdit edit(param.get(), &parent);
    EXPECT_EQ(edit.objectName(), "20805");
    EXPECT_EQ(edit.text(), QString::fromStdString(param->GetText()));
    edit.clear();
    // Typed key by key, since the filter works on typed characters. The minus passes although a
    // velocity is never negative: this check looks at the character set, not at the range.
    QTest::keyClicks(&edit, "1x2-");
    EXPECT_EQ(edit.text(), "12-") << "x is no input character of a number";
    EXPECT_TRUE(AcceptsTypedCharacter(param.get(), "7"));
    EXPECT_FALSE(AcceptsTypedCharacter(param.get(), "q"));
    // Without a parameter there is no character set to hold the text to, so any character is
    // accepted.
    EXPECT_TRUE(AcceptsTypedCharacter(nullptr, "q"));
}

TEST(MidiParamControls, ReturnPostsOncePerKeyMessageAndRepeatsChangeNothing)
{
    ParamFixture f;
    // The velocity as a plain number.
    auto param = std::make_unique<CMidiNumericBoundParam>(80, 0, 127, f.note, 5, std::string());
    QWidget parent;
    CMidiParamEdit edit(param.get(), &parent);
    CAppliedReceiver receiver(f.doc.GetEditTransaction());
    edit.SetOwner(&receiver);
    edit.setText("100");
    // Press and release are sent separately because both post a message. They queue up before
    // either is applied: the first turns 80 into 100, the second finds 100 already there and
    // reports no change.
    QTest::keyPress(&edit, Qt::Key_Return);
    QTest::keyRelease(&edit, Qt::Key_Return);
    f.Deliver(&receiver);
    ASSERT_EQ(receiver.changes.size(), 2u) << "the press and the release";
    EXPECT_TRUE(receiver.changes[0]);
    EXPECT_FALSE(receiver.changes[1]) << "an unchanged parameter changes nothing";
    EXPECT_EQ(f.note->GetEnteredVelocity(), 100);
    // The second message also ran through Begin and End, but as it changed nothing it left no
    // step.
    EXPECT_EQ(f.doc.GetHistory().UndoCount(), 1);

    // Escape reloads the event's value into the field; nothing is posted.
    edit.setText("5");
    QTest::keyClick(&edit, Qt::Key_Escape);
    f.Deliver(&receiver);
    EXPECT_EQ(receiver.changes.size(), 2u);
    EXPECT_EQ(edit.text(), "100");
}

TEST(MidiParamControls, AChannelChosenInTheColourComboAppliesAtOnceAndEscapeLeavesTheEvent)
{
    ParamFixture f;
    auto created = f.note->CreateParam(1);
    auto* param = dynamic_cast<CMidiChannelParam*>(created.get());
    ASSERT_NE(param, nullptr);
    QWidget parent;
    CMidiColorParamCombo combo(param, &parent);
    CAppliedReceiver receiver(f.doc.GetEditTransaction());
    combo.SetOwner(&receiver);
    ASSERT_EQ(combo.count(), 16);
    EXPECT_EQ(combo.currentIndex(), 3);
    // Entries are indexed from 0 while labels count from 1 and are padded to three characters, so
    // channel 9 reads as 10.
    EXPECT_EQ(combo.GetEntry(9)->label, " 10");
    EXPECT_EQ(combo.GetEntry(9)->colour, GetMidiChannelColor(9));

    QTest::keyClick(&combo, Qt::Key_Escape);
    f.Deliver(&receiver);
    EXPECT_TRUE(receiver.changes.empty());
    EXPECT_EQ(param->GetValue(), 3);
    EXPECT_EQ(f.note->GetChannel(), 3);

    // Emitted by hand because Qt sends activated for a user's choice, not for setCurrentIndex. The
    // choice applies without Return.
    emit combo.activated(7);
    f.Deliver(&receiver);
    ASSERT_EQ(receiver.changes.size(), 1u);
    EXPECT_TRUE(receiver.changes[0]);
    EXPECT_EQ(f.note->GetChannel(), 7);
}

TEST(MidiParamControls, TheNumberListSelectsTheValueAndReturnApplies)
{
    ParamFixture f;
    auto created = f.note->CreateParam(4); // key: 127 down to 0
    auto* param = dynamic_cast<CMidiNumericBoundParam*>(created.get());
    ASSERT_NE(param, nullptr);
    QWidget parent;
    CMidiParamCombo combo(param, &parent);
    CAppliedReceiver receiver(f.doc.GetEditTransaction());
    combo.SetOwner(&receiver);
    // The list runs downwards, so the index is 127 minus the key: key 60 is at 67 and key 64 at
    // 63.
    EXPECT_EQ(combo.currentIndex(), 127 - 60);
    // Moves the selection without applying anything; the Return below does that.
    combo.setCurrentIndex(127 - 64);
    QTest::keyClick(&combo, Qt::Key_Return);
    f.Deliver(&receiver);
    ASSERT_FALSE(receiver.changes.empty());
    EXPECT_TRUE(receiver.changes.front());
    EXPECT_EQ(f.note->GetKey(), 64);
}

TEST(MidiParamControls, ColourPickersDrawASwatchAndTheLabel)
{
    CColorListBox list;
    // The low byte is red and the high byte is blue, the reverse of the usual RGB hex order. The
    // second entry, 0xFF0000, therefore has to be drawn as pure blue.
    EXPECT_EQ(list.AddColor(0x0000FF, "red"), 0);
    EXPECT_EQ(list.AddColor(0xFF0000, "blue"), 1);
    QImage image(120, 20, QImage::Format_RGB32);
    // Starts out black so that the background checked at the right must really have been painted.
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        list.DrawItem(painter, image.rect(), 1, false);
    }
    EXPECT_EQ(image.pixelColor(10, 10), QColor(0, 0, 255)) << "the square swatch in the entry's colour";
    EXPECT_EQ(image.pixelColor(60, 1), QApplication::palette().color(QPalette::Base));
    CColorCombo combo;
    combo.AddColor(0x00FF00, "green");
    EXPECT_EQ(combo.GetEntry(0)->label, "green");
    EXPECT_EQ(combo.GetEntry(1), nullptr);
    const QSize size = MeasureColorEntry(combo.font(), combo.GetEntry(0));
    // The swatch is a square as high as the row, so the width is the text plus one height plus 3
    // pixels of spacing.
    EXPECT_EQ(size.width(), QFontMetrics(combo.font()).horizontalAdvance("green") + size.height() + 3);
}

TEST(MidiParamControls, TheControllerPickerListsVelocityTempoAndControllersAndDrawsDataZeroEmpty)
{
    CGrCtControllerCmb picker;
    // Velocity, tempo and the controllers 1 to 127 make 2 + 127 = 129 rows. From row 2 on the data
    // is the row minus one. Controller 0 is not listed, and its label is empty.
    ASSERT_EQ(picker.count(), 129);
    EXPECT_EQ(picker.itemData(0).toInt(), 255);
    EXPECT_EQ(picker.itemData(1).toInt(), 254);
    EXPECT_EQ(picker.itemData(2).toInt(), 1);
    EXPECT_EQ(picker.itemData(128).toInt(), 127);
    EXPECT_EQ(CGrCtControllerCmb::GetItemLabel(255), "VELOCITY");
    EXPECT_EQ(CGrCtControllerCmb::GetItemLabel(254), "TEMPO");
    EXPECT_EQ(CGrCtControllerCmb::GetItemLabel(1), "  1 - Modulation");
    EXPECT_EQ(CGrCtControllerCmb::GetItemLabel(0), "");
    EXPECT_EQ(picker.MeasureItem(), QSize(64, 12));
    auto draw = [&](int data) {
        QImage image(100, 16, QImage::Format_RGB32);
        // Red is neither of the counted colours, so 1600 white pixels prove that the whole cell
        // was filled.
        image.fill(Qt::red);
        QPainter painter(&image);
        picker.DrawItem(painter, image.rect(), data, false);
        painter.end();
        int dark = 0, white = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                dark += c.lightness() < 128;
                white += c == QColor(Qt::white);
            }
        return std::make_pair(dark, white);
    };
    const auto empty = draw(0);
    EXPECT_EQ(empty.first, 0);
    EXPECT_EQ(empty.second, 100 * 16) << "an empty white cell";
    // A loose limit, because the number of dark pixels in the label depends on the font.
    EXPECT_GT(draw(255).first, 10);
}
