/*
 * Gives the whole test program one Qt widgets environment, owned by googletest.
 */
#include "AppFixture.h"

[[maybe_unused]] static auto* const kQtWidgets = ::testing::AddGlobalTestEnvironment(new CQtWidgetsEnvironment);
