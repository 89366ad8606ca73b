// Compiled into every target that links layout, so that each program
// registers layout's services before main (an archive member nothing refers
// to would be left out of the link).

#include "layout/LayoutServiceProvider.h"

namespace {

[[maybe_unused]] const bool g_installed = (InstallLayoutServices(), true);

} // namespace
