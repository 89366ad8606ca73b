#pragma once
// Points the user data folder at a fresh temporary folder for one test.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/TestSupport.h"

class UserDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const char* old = std::getenv("XDG_DATA_HOME"))
            m_previous = old;
        setenv("XDG_DATA_HOME", m_home.Path().c_str(), 1);
    }
    void TearDown() override
    {
        if (m_previous)
            setenv("XDG_DATA_HOME", m_previous->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }
    // The user data folder, created.
    std::filesystem::path UserFolder() const
    {
        const auto folder = m_home.Path() / "Melvora";
        std::filesystem::create_directories(folder);
        return folder;
    }

private:
    CTempFolder m_home;
    std::optional<std::string> m_previous;
};
