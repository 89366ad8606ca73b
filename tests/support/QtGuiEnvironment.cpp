/*
 * Creates the GUI application before the tests and destroys it afterwards.
 */
#include "support/QtGuiEnvironment.h"

#include <QGuiApplication>
#include <QtGlobal>

CQtGuiEnvironment::CQtGuiEnvironment() = default;

CQtGuiEnvironment::~CQtGuiEnvironment() = default;

void CQtGuiEnvironment::SetUp()
{
    // An application made elsewhere is kept; m_app then stays null and TearDown destroys nothing.
    if (QGuiApplication::instance())
        return;
    // Without a display Qt would abort the program.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    m_app = std::make_unique<QGuiApplication>(m_argc, m_argv);
}

void CQtGuiEnvironment::TearDown()
{
    m_app.reset();
}
