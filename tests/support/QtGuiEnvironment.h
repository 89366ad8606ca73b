#pragma once
// Fonts and text need Qt's GUI application object; test programs that draw
// text register this environment once (it picks the offscreen platform when
// QT_QPA_PLATFORM is unset, so the programs also run without a display):
//   [[maybe_unused]] auto* const kQtGui = ::testing::AddGlobalTestEnvironment(new CQtGuiEnvironment);

#include <gtest/gtest.h>

#include <memory>

class QGuiApplication;

class CQtGuiEnvironment : public ::testing::Environment {
public:
    CQtGuiEnvironment();
    ~CQtGuiEnvironment() override;
    void SetUp() override;
    void TearDown() override;

private:
    int m_argc = 1;
    char m_name[16] = "melvora_tests";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QGuiApplication> m_app;
};
