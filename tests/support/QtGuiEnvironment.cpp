#include "support/QtGuiEnvironment.h"

#include <QGuiApplication>

CQtGuiEnvironment::CQtGuiEnvironment() = default;

CQtGuiEnvironment::~CQtGuiEnvironment() = default;

void CQtGuiEnvironment::SetUp()
{
    if (!QGuiApplication::instance())
        m_app = std::make_unique<QGuiApplication>(m_argc, m_argv);
}

void CQtGuiEnvironment::TearDown()
{
    m_app.reset();
}
