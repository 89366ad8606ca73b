#pragma once
// The QApplication of a widget test program, offscreen unless a platform is set.
// A test file registers it with
//   [[maybe_unused]] auto* const kWidgets = ::testing::AddGlobalTestEnvironment(new CWidgetsEnvironment);
// Several files of one program may each register one: the first makes the
// application and the others use it (environments are torn down in reverse
// order, so the maker goes last).

#include <memory>

#include <gtest/gtest.h>

#include <QApplication>

class CWidgetsEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (QCoreApplication::instance())
            return;
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        m_app = std::make_unique<QApplication>(m_argc, m_argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    int m_argc = 1;
    char m_name[16] = "widget_tests";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_app;
};
