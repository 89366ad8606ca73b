#pragma once
// Scanner tests without hardware: a private SANE configuration folder that
// loads only the "test" and "pnm" backends, a temporary profile, and pages
// rendered to PGM files for the pnm device. For programs linking the images library.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "images/Scanner.h"
#include "support/TestSupport.h"

class CSaneDevices {
public:
    // An empty backend list gives a machine without scanners. Without a profile
    // of its own the device choice goes to the profile already in use.
    explicit CSaneDevices(const std::vector<std::string>& backends = {"test", "pnm"}, bool ownProfile = true)
    {
        if (ownProfile)
            m_profile = std::make_unique<CTempProfile>();
        std::ofstream conf(m_folder.File("dll.conf"));
        for (const std::string& backend : backends)
            conf << backend << "\n";
        conf.close();
        const char* old = std::getenv("SANE_CONFIG_DIR");
        m_hadOld = old != nullptr;
        if (old)
            m_old = old;
        setenv("SANE_CONFIG_DIR", m_folder.Path().c_str(), 1); // no trailing ':': nothing else loads
        ShutdownScanner();
        ScannerOptionPresets().clear();
        ScanCapList().clear();
        RequestedScanFrame() = ScanFrame{};
        ProcessScanSettings() = ScanSettings{};
        ScanWasCancelled();
    }
    ~CSaneDevices()
    {
        ShutdownScanner();
        ScannerOptionPresets().clear();
        ScanCapList().clear();
        if (m_hadOld)
            setenv("SANE_CONFIG_DIR", m_old.c_str(), 1);
        else
            unsetenv("SANE_CONFIG_DIR");
    }

    // The test device with a picture ("Grid", "Solid black", "Solid white").
    void UseTestDevice(const std::string& picture = "Grid")
    {
        SetChosenScanner("test:0");
        ScannerOptionPresets()["test-picture"] = picture;
    }
    // The pnm device reading a grey page: `rows` of `width` bytes, 0 black.
    void UsePnmPage(int width, const std::vector<uint8_t>& pixels)
    {
        const std::string path = m_folder.File("page.pgm");
        std::ofstream out(path, std::ios::binary);
        out << "P5\n" << width << " " << pixels.size() / size_t(width) << "\n255\n";
        out.write(reinterpret_cast<const char*>(pixels.data()), std::streamsize(pixels.size()));
        out.close();
        SetChosenScanner("pnm:0");
        ScannerOptionPresets()["filename"] = path;
    }
    const CTempFolder& Folder() const { return m_folder; }

private:
    std::unique_ptr<CTempProfile> m_profile;
    CTempFolder m_folder;
    std::string m_old;
    bool m_hadOld = false;
};

// A white page of `width` x `height` with staves whose lines lie `spacing` rows apart
// (2 rows thick, 1 below a spacing of 8), closed by barlines.
inline std::vector<uint8_t> RenderStaves(int width, int height, int spacing)
{
    const int thickness = spacing < 8 ? 1 : 2;
    std::vector<uint8_t> pixels(size_t(width) * height, 255);
    for (int top = height / 8; top + 4 * spacing + 2 < height - height / 8; top += 4 * spacing + 3 * spacing)
        for (int line = 0; line < 5; ++line)
            for (int y = top + line * spacing; y < top + line * spacing + thickness; ++y)
                for (int x = width / 10; x < width - width / 10; ++x)
                    pixels[size_t(y) * width + x] = 0;
    // Barlines at both ends of each staff.
    for (int top = height / 8; top + 4 * spacing + 2 < height - height / 8; top += 4 * spacing + 3 * spacing)
        for (int y = top; y < top + 4 * spacing + thickness; ++y)
            for (int x : {width / 10, width / 10 + 1, width - width / 10 - 2, width - width / 10 - 1})
                pixels[size_t(y) * width + x] = 0;
    return pixels;
}
