#pragma once
// The scanner connection over SANE: process-wide scan settings, the queued
// capabilities and frame, one page acquired into a picture handle, and the
// choice of the device. Each acquisition opens the device anew.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "images/Gear.h"

// Capability ids of the queued scan settings.
inline constexpr uint16_t kCapBrightness = 0x1101;
inline constexpr uint16_t kCapContrast = 0x1103;
inline constexpr uint16_t kCapXResolution = 0x1118;
inline constexpr uint16_t kCapYResolution = 0x1119;
inline constexpr uint16_t kCapBitDepth = 0x112B;

struct CGearScanCap {
    uint16_t id = 0; // 0: the scan frame
    int32_t value = 0;
};

struct ScanSettings {
    bool showUI = true;
    bool autoBright = true;
    int resolution = 300;
    int brightness = 0;
};
ScanSettings& ProcessScanSettings();
void SetScanShowUI(bool show);
void SetScanAutoBright(bool automatic);

// Kinds 3 contrast, 4 brightness, 5 and 6 resolutions, 7 bit depth; others ignored.
void AddScanCap(int kind, int32_t value);
// The requested frame in inches of the bed; queues the frame entry.
void SetScanFrame(double left, double top, double right, double bottom);
std::vector<CGearScanCap>& ScanCapList();

// A frame's pixel layout as the device announces it.
struct ScanFrameFormat {
    int format = 0;        // 0 grey, 1 RGB
    int bytesPerLine = 0;
    int pixelsPerLine = 0;
    int lines = 0;         // -1: unknown until the device stops
    int depth = 0;         // bits per sample: 1, 8 or 16
};

// Rows of a frame gathered as the bytes arrive, converted to a 1-bit page
// (a set bit black) or an 8-bit grey page. More bytes than announced are
// cut; an unknown height stops at the image library's limits.
class CScanFrameBuilder {
public:
    // False for parameters the library cannot hold.
    bool Begin(const ScanFrameFormat& format);
    // False once no more rows are taken.
    bool Append(const uint8_t* bytes, size_t size);
    // The complete rows that arrived; null for none.
    ImageRecord* Finish();
    int Rows() const { return m_rows; }

private:
    void ConvertRow(const uint8_t* row);

    ScanFrameFormat m_format;
    int m_maxRows = 0;
    int m_rows = 0;
    int m_outBytes = 0;
    std::vector<uint8_t> m_partial;
    std::vector<uint8_t> m_out;
};

// A page from one buffer of frame bytes (as CScanFrameBuilder); null when refused.
ImageRecord* ScanFrameToImage(const ScanFrameFormat& format, const uint8_t* bytes, size_t size);

// One settable option of the open device.
struct ScannerOption {
    int index = 0;
    std::string name, title, description;
    int type = 0;  // 0 bool, 1 int, 2 fixed, 3 string, 4 button
    int unit = 0;  // the device's unit code
    double minimum = 0, maximum = 0, step = 0;
    bool hasRange = false;
    std::vector<std::string> items; // a word or string list
    std::string value;              // as text
};

struct ScannerDevice {
    std::string name, vendor, model, type;
};

// The open device during one acquisition.
class CScannerConnection {
public:
    CScannerConnection();
    ~CScannerConnection();
    CScannerConnection(const CScannerConnection&) = delete;
    CScannerConnection& operator=(const CScannerConnection&) = delete;

    // 0, -1 (no SANE), -3 (the device cannot be opened).
    int OpenScanner(const std::string& device, bool grey);
    void CloseScanner();
    bool IsOpen() const { return m_handle != nullptr; }

    // Sets a capability through the device's option; 0 on success.
    int SetScanCapability(uint16_t id, int32_t value);
    // 1 when the scanned page will have to be cropped, else 0.
    int ApplyScanFrame(const ScanFrame& requested, ScanFrame* actual);
    // The bed's width and height in inches (0 when unknown).
    bool BedSize(double* width, double* height);

    // The device's options that the user may set.
    std::vector<ScannerOption> Options();
    // Sets an option from text (a number, yes/no or a string); 0 on success.
    int SetOption(const std::string& name, const std::string& value);
    // A numeric option's value read back; false when the device lacks it.
    bool ReadNumber(const std::string& name, double* value);

    // One page; null when nothing was transferred. A transfer that the
    // waiter cancels ends with the cancelled flag.
    ImageRecord* AcquireScanImage();

private:
    struct Impl;
    void* m_handle = nullptr;
    std::unique_ptr<Impl> m_impl;
};

// Waits for a transfer running on a worker thread: `done` tells when it
// ended; `cancel` asks the device to stop. Without a waiter the caller blocks.
using ScanWaiter = std::function<void(const std::function<bool()>& done, const std::function<void()>& cancel)>;
void SetScanWaiter(ScanWaiter waiter);
// The device-options window of an acquisition with the show flag; false when the user cancels.
using ScanOptionsWindow = std::function<bool(CScannerConnection& connection)>;
void SetScanOptionsWindow(ScanOptionsWindow window);
// Option values applied after every opening (the device-options window keeps the user's choices here).
std::map<std::string, std::string>& ScannerOptionPresets();

// 0, or -1 on any failure (ScanWasCancelled and IsScannerReady tell why).
int Acquire(void* owner, bool show, PictureHandle handle, bool grey);
// Whether the last transfer ended because the user cancelled; reading clears it.
bool ScanWasCancelled();
// False after an acquisition that failed otherwise than by a cancel or an empty feeder.
bool IsScannerReady();
// Whether SANE starts.
int TwainDllPresent();
// The devices found (may take seconds with network backends).
std::vector<ScannerDevice> ListScanners();
// The device in the profile (section "Scanner", value "Device"); empty: none chosen.
std::string ChosenScanner();
void SetChosenScanner(const std::string& name);
// Ends SANE; the next call starts it again (reads its configuration anew).
void ShutdownScanner();
