// enfrender: draws every page of every part of an ENF score into PNG files,
// headless. Usage: enfrender FILE.enf OUTDIR [--dpi N] (100 dpi by default).
// A refused file prints the reader's message and exits with status 1.

#include <cstdio>
#include <cstdlib>
#include <string>

#include <QGuiApplication>

#include "EnfRender.h"

int main(int argc, char** argv)
{
    int dpi = 100;
    if (argc == 5 && std::string(argv[3]) == "--dpi")
        dpi = std::atoi(argv[4]);
    if ((argc != 3 && argc != 5) || dpi < 10 || dpi > 1200) {
        std::fprintf(stderr, "usage: enfrender FILE.enf OUTDIR [--dpi N]  (N from 10 to 1200)\n");
        return 2;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const EnfRenderResult result = RenderEnfFile(argv[1], argv[2], dpi);
    if (!result.ok) {
        std::printf("%s: %s\n", argv[1], result.message.c_str());
        return 1;
    }
    for (const std::string& file : result.files)
        std::printf("%s\n", file.c_str());
    return 0;
}
