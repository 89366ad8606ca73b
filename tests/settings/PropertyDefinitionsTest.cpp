// Page, group and control definitions: control ids by role, editor kinds,
// and what happens without a last item.

#include <gtest/gtest.h>

#include "settings/PropertiesOwner.h"
#include "settings/PropertyItems.h"
#include "settings/PropertySet.h"
#include "settings/SettingsSchemas.h"
#include "support/TestSupport.h"

TEST(PropertyDefinitions, ControlIdsFollowTheirRoles)
{
    IPropertiesOwner owner;
    owner.BeginPrefSet(false);
    // The set has just been begun and has no item yet. A control belongs to the last defined item,
    // so this one is dropped and must not appear in the list checked below.
    owner.AddStatic("orphan", {}, kRoleLabel); // no last item: nothing
    owner.DefinePage("First");
    owner.DefineGroup("Group", 0, 0, 500, 70);
    owner.DefineInt(1449, false, 0);
    owner.AddStatic("label", {}, kRoleLabel);
    owner.AddButton("button", {}, kRoleLabel);
    owner.AddRadioButton("zero", {}, kRoleEditor, 0);
    owner.AddRadioButton("one", {}, kRoleEditor, 1);
    owner.AddStatic("", {}, kRoleDisplay);
    // The overload with a number takes a label id instead of a text. The page keeps the id and
    // also answers the title that belongs to it.
    owner.DefinePage(54016u);
    owner.DefineGroup("Second", 0, 0, 500, 70);
    owner.DefineBool(10, false, true);
    owner.AddCheckBox("check", {}, kRoleEditor);

    const CPropertySet& set = *owner.GetPrefSet();
    const auto& controls = set.Find(1449)->Controls();
    ASSERT_EQ(controls.size(), 5u);
    // In the order added: a static label gets 0 and a button label 0xFFFF. Radio buttons get the
    // item id plus their value, 1449 and 1450, and the display control gets the item id plus
    // 0x4000, which is 17833.
    const uint32_t ids[] = {0, 0xFFFF, 1449, 1450, 1449 + 0x4000};
    for (size_t n = 0; n < controls.size(); ++n) {
        EXPECT_EQ(controls[n].controlId, ids[n]) << n;
        EXPECT_EQ(controls[n].pageIndex, 0);
    }
    // The radio buttons in the editor role decide the kind; the labels, the button and the display
    // control leave it alone.
    EXPECT_EQ(set.Find(1449)->GetEditorKind(), kControlRadio);
    EXPECT_EQ(set.Find(10)->GetEditorKind(), kControlCheckBox);
    EXPECT_EQ(set.Find(10)->Controls().front().pageIndex, 1);
    ASSERT_EQ(set.Pages().size(), 2u);
    EXPECT_EQ(set.Pages().at(1)->GetTitle(), "Document Preferences");
    EXPECT_EQ(set.Pages().at(1)->GetLabelId(), 54016u);
    // Group indexes count on across pages.
    EXPECT_EQ(set.Pages().at(1)->Groups().begin()->first, 1);
    EXPECT_EQ(set.Find(10)->GetGroup()->GetLabel(), "Second");
}

TEST(PropertyDefinitions, EveryShownItemOfTheSchemasHasAnEditor)
{
    // Declared first, so the temporary profile is in place while the schemas are defined and
    // outlasts both owners.
    CTempProfile profile;
    IPropertiesOwner app;
    IPropertiesOwner doc;
    DefineApplicationPreferences(app);
    DefineDocumentSchema(doc);
    // Walks the preference items of both schemas; the setting sets are not visited.
    for (const IPropertiesOwner* owner : {&app, &doc})
        for (const auto& [id, item] : owner->GetPrefSet()->Items()) {
            // 539 is kept by a dialog of its own, 73 by Close Overlay's question.
            if (id == 539 || id == 73)
                continue;
            EXPECT_NE(item->GetEditorKind(), 0) << id;
            EXPECT_NE(item->GetGroup(), nullptr) << id;
        }
}
