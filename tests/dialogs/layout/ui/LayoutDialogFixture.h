#pragma once
// Settings, a fresh user data folder and the QApplication for the layout dialogs.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <QApplication>
#include <QWidget>

#include "settings/PropertiesOwner.h"
#include "support/ModalScript.h"
#include "support/TestSupport.h"

// The settings the dialogs read and write, with their defaults.
class CLayoutSettings final : public IPropertiesOwner {
public:
    CLayoutSettings()
    {
        BeginPrefSet(false);
        for (uint32_t id : {48u, 50u, 51u, 769u})
            DefineInt(id, false, 0);
        BeginSettingSet(false);
        DefineInt(1536, false, 0);
        const int defaults[] = {0, 2, 3, 317, 400, 50, 4};
        for (uint32_t n = 0; n < 7; ++n)
            DefineInt(224 + n, false, defaults[n]);
        DefineBool(1809, false, true);
    }
};

class LayoutDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const char* old = std::getenv("XDG_DATA_HOME"))
            m_previous = old;
        setenv("XDG_DATA_HOME", m_home.Path().c_str(), 1);
    }
    void TearDown() override
    {
        if (!m_previous.empty())
            setenv("XDG_DATA_HOME", m_previous.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }
    // Runs `act` on the next modal dialog of type T once it is shown.
    CLayoutSettings settings;
    CScriptedMessages messages;

private:
    CTempFolder m_home;
    std::string m_previous;
};
