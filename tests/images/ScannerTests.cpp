/*
 * Runs the scanner code against SANE's software devices, and the frame builder against bytes made
 * by hand. Most device tests set options through presets or queued capabilities, then call Acquire
 * and check the page that comes back. Those settings are shared by the whole process, so what one
 * scan leaves behind can reach the next, and several tests restore or requeue them for that
 * reason. The builder tests need no device.
 */
#include <cstdlib>
#include <gtest/gtest.h>

#include <cstring>

#include "ImageTestSupport.h"
#include "images/Gear.h"
#include "images/ImageRecord.h"
#include "images/Scanner.h"
#include "support/SaneDevices.h"

namespace {

// GoogleTest builds a new fixture for each test, so every test here gets its own CSaneDevices
// before its first call.
class ScannerTest : public ::testing::Test {
protected:
    CSaneDevices devices;

    // A page through Acquire with the queued settings; null on failure.
    ImagePtr Scan(bool grey = true)
    {
        ImageRecord* page = nullptr;
        if (Acquire(nullptr, false, &page, grey) != 0)
            return nullptr;
        // From here the returned pointer owns the page that Acquire handed out.
        return ImagePtr(page);
    }
};

TEST_F(ScannerTest, DevicesAreListedAndTheChosenOneIsRemembered)
{
    ASSERT_EQ(TwainDllPresent(), 1);
    std::vector<std::string> names;
    for (const ScannerDevice& device : ListScanners())
        names.push_back(device.name);
    EXPECT_NE(std::find(names.begin(), names.end(), "test:0"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "pnm:0"), names.end());
    // Nothing is chosen at first, and the empty name says so.
    EXPECT_EQ(ChosenScanner(), "");
    SetChosenScanner("test:1");
    EXPECT_EQ(ChosenScanner(), "test:1");
}

TEST_F(ScannerTest, CapabilitiesFollowTheOptionsConstraints)
{
    CScannerConnection pnm;
    // Fatal, because everything below needs the open connection.
    ASSERT_EQ(pnm.OpenScanner("pnm:0", true), 0);
    double value = 0;
    EXPECT_EQ(pnm.SetScanCapability(kCapXResolution, 350), 0);
    ASSERT_TRUE(pnm.ReadNumber("resolution", &value));
    EXPECT_EQ(value, 300); // nearest listed resolution
    // -1500 tenths are -150 percent, below the option's lower end.
    EXPECT_EQ(pnm.SetScanCapability(kCapBrightness, -1500), 0);
    ASSERT_TRUE(pnm.ReadNumber("brightness", &value));
    EXPECT_EQ(value, -100); // tenths to percent, then clamped
    EXPECT_EQ(pnm.SetScanCapability(kCapBrightness, 255), 0);
    ASSERT_TRUE(pnm.ReadNumber("brightness", &value));
    // 255 tenths are 25.5. The tolerance is there because SANE holds such values in fixed point.
    EXPECT_NEAR(value, 25.5, 0.01);

    CScannerConnection test;
    ASSERT_EQ(test.OpenScanner("test:0", true), 0);
    // Both resolution capabilities end in the one "resolution" option. This device has an upper
    // limit, so 5000 is brought down to 1200 instead of to a listed value.
    EXPECT_EQ(test.SetScanCapability(kCapYResolution, 5000), 0);
    ASSERT_TRUE(test.ReadNumber("resolution", &value));
    EXPECT_EQ(value, 1200);
    EXPECT_NE(test.SetScanCapability(kCapBrightness, 10), 0); // the device lacks it
    double w = 0, h = 0;
    ASSERT_TRUE(test.BedSize(&w, &h));
    // BedSize gives inches: 200 mm is about 7.87.
    EXPECT_NEAR(w * 25.4, 200, 1e-6);
    EXPECT_NEAR(h * 25.4, 200, 1e-6);

    // A frame wider than the bed is clamped to it; nothing to crop.
    ScanFrame actual;
    // 10 in is 254 mm and is cut to 200, while 5 in is 127 mm and fits. The result 0 says that no
    // crop is needed.
    EXPECT_EQ(test.ApplyScanFrame(ScanFrame{0, 0, 10, 5}, &actual), 0);
    EXPECT_NEAR(actual.right * 25.4, 200, 1e-6);
    EXPECT_NEAR(actual.bottom, 5, 1e-6);
    // The option itself is in millimetres, unlike the frame.
    ASSERT_TRUE(test.ReadNumber("br-x", &value));
    EXPECT_NEAR(value, 200, 1e-3);
}

TEST_F(ScannerTest, FramesAreScannedAndRoundedFramesCropped)
{
    devices.UseTestDevice("Grid");
    ProcessScanSettings().resolution = 300;
    struct Case {
        double width, height;
        int pixelsWide, pixelsHigh;
    };
    // 5 x 5 in is whole millimetres; 1.5 x 2.25 in is rounded by the device,
    // widened by one step, scanned at 460 x 685 and cropped.
    for (const Case& c : {Case{5, 5, 1500, 1500}, Case{1.5, 2.25, 449, 674}}) {
        // Queued again for each case, because a scan empties the list, as the last check of the
        // loop shows.
        AddScanCap(5, 300);
        AddScanCap(6, 300);
        SetScanFrame(0, 0, c.width, c.height);
        ImagePtr page = Scan();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(GetImageWidth(page.get()), c.pixelsWide) << c.width;
        EXPECT_EQ(GetImageHeight(page.get()), c.pixelsHigh) << c.width;
        EXPECT_EQ(GetImageXDpi(page.get()), 300);
        EXPECT_TRUE(ScanCapList().empty());
    }
}

TEST_F(ScannerTest, FailedTransfersTellWhy)
{
    // The test backend ends its reader thread by asynchronous cancellation;
    // when that lands inside the C library's allocator the next allocation
    // waits for ever. Forced read statuses then hang now and again.
    if (!std::getenv("MELVORA_SANE_FORCED_STATUSES"))
        GTEST_SKIP() << "set MELVORA_SANE_FORCED_STATUSES to run the forced read statuses";
    devices.UseTestDevice("Grid");
    struct Case {
        const char* status;
        bool cancelled, ready;
    };
    // Failing and being ready are separate: a cancelled scan or an empty feeder leaves the scanner
    // ready, a jam or an I/O error does not. Only the first case reports a cancellation.
    for (const Case& c : {Case{"SANE_STATUS_CANCELLED", true, true}, Case{"SANE_STATUS_JAMMED", false, false},
                          Case{"SANE_STATUS_NO_DOCS", false, true}, Case{"SANE_STATUS_IO_ERROR", false, false}}) {
        ScannerOptionPresets()["read-return-value"] = c.status;
        ImageRecord* page = nullptr;
        EXPECT_EQ(Acquire(nullptr, false, &page, true), -1) << c.status;
        EXPECT_EQ(page, nullptr);
        EXPECT_EQ(ScanWasCancelled(), c.cancelled) << c.status;
        EXPECT_FALSE(ScanWasCancelled()); // reading clears it
        EXPECT_EQ(IsScannerReady(), c.ready) << c.status;
    }
    // Presets outlast a scan, so the forced status has to be replaced. The last case left the
    // scanner not ready, and a good scan makes it ready again.
    ScannerOptionPresets()["read-return-value"] = "Default";
    EXPECT_NE(Scan(), nullptr);
    EXPECT_TRUE(IsScannerReady());
}

TEST_F(ScannerTest, DepthsGiveThePageInThePictureConvention)
{
    devices.UseTestDevice("Grid");
    ScannerOptionPresets()["depth"] = "16";
    ImagePtr deep = Scan();
    // Taken out so that the next two scans do not ask for 16 bits.
    ScannerOptionPresets().erase("depth");
    ImagePtr grey = Scan();
    ImagePtr bilevel = Scan(false);
    ASSERT_TRUE(deep && grey && bilevel);
    EXPECT_EQ(GetImageKind(grey.get()), IMAGE_GREY);
    EXPECT_EQ(GetImageKind(deep.get()), IMAGE_GREY);
    // Reducing 16 bits to 8 must give the same page as scanning at the default depth.
    EXPECT_TRUE(SamePixels(deep.get(), grey.get()));
    ASSERT_EQ(GetImageKind(bilevel.get()), IMAGE_BILEVEL);
    // The bilevel page matches the grey one brought into the picture convention.
    ImageRecord* converted = nullptr;
    ImagePtr copy(NewImage());
    ASSERT_EQ(CopyImage(copy.get(), grey.get()), IMAGE_OK);
    // ConvertToBilevel works through a raw pointer that it can replace, so ownership is released
    // first and whatever the pointer holds afterwards is wrapped again.
    converted = copy.release();
    ASSERT_EQ(ConvertToBilevel(&converted, 128), 0);
    ImagePtr expected(converted);
    EXPECT_TRUE(SamePixels(bilevel.get(), expected.get()));
    // InkFraction counts set bits, which are paper in this convention, so the page must be mostly
    // paper.
    EXPECT_GT(InkFraction(bilevel.get()), 0.5);
}

TEST_F(ScannerTest, TheDevicesOddFramesStayWithinTheirAnnouncements)
{
    devices.UseTestDevice("Grid");
    // The undisturbed page that every case below is measured against.
    ImagePtr plain = Scan();
    ASSERT_NE(plain, nullptr);
    struct Case {
        const char* option;
        const char* value;
    };
    for (const Case& c : {Case{"read-limit", "yes"}, Case{"ppl-loss", "7"}, Case{"fuzzy-parameters", "yes"}}) {
        // The device keeps its options between openings: each case sets all of them.
        ScannerOptionPresets() = {
            {"test-picture", "Grid"}, {"read-limit", "no"}, {"ppl-loss", "0"}, {"fuzzy-parameters", "no"}};
        ScannerOptionPresets()[c.option] = c.value;
        // Gives the data in pieces of at most 13 bytes, from which the same page must be put
        // together.
        if (std::string(c.option) == "read-limit")
            ScannerOptionPresets()["read-limit-size"] = "13";
        ImagePtr page = Scan();
        ASSERT_NE(page, nullptr) << c.option;
        // No option may change the height; only ppl-loss changes the width, by the 7 pixels it
        // takes from each line.
        EXPECT_EQ(GetImageHeight(page.get()), GetImageHeight(plain.get())) << c.option;
        if (std::string(c.option) != "ppl-loss")
            EXPECT_TRUE(SamePixels(page.get(), plain.get()))
                << c.option << " " << GetImageWidth(page.get()) << " " << GetImageWidth(plain.get());
        else
            EXPECT_EQ(GetImageWidth(page.get()), GetImageWidth(plain.get()) - 7);
    }
    // A hand scanner announces no height; its page ends where the device stops.
    ScannerOptionPresets()["hand-scanner"] = "yes";
    ImagePtr hand = Scan();
    ASSERT_NE(hand, nullptr);
    EXPECT_GT(GetImageHeight(hand.get()), 0);
    // Pixels over dpi times 25.4 gives the width in millimetres.
    EXPECT_NEAR(GetImageWidth(hand.get()) / double(GetImageXDpi(hand.get())) * 25.4, 110, 1);
}

TEST_F(ScannerTest, ThePnmDeviceScansARenderedPageAtTheResolutionItReports)
{
    devices.UsePnmPage(300, RenderStaves(300, 400, 20));
    // The device lists no 350 and takes 300, and the page must carry the resolution used, not the
    // one asked for.
    AddScanCap(5, 350);
    AddScanCap(6, 350);
    ImagePtr page = Scan();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(GetImageWidth(page.get()), 300);
    EXPECT_EQ(GetImageHeight(page.get()), 400);
    EXPECT_EQ(GetImageYDpi(page.get()), 300);
    CScannerConnection pnm;
    ASSERT_EQ(pnm.OpenScanner("pnm:0", true), 0);
    bool listed = false;
    // A later connection still finds the fixture's page file in the device's options.
    for (const ScannerOption& option : pnm.Options())
        listed |= option.name == "filename" && option.value == devices.Folder().File("page.pgm");
    EXPECT_TRUE(listed);
}

// A plain TEST in a suite of its own, because the fixture would set up devices and GoogleTest does
// not allow TEST and TEST_F in one suite.
TEST(ScannerWithoutDevices, AcquireFailsAsNotReady)
{
    CSaneDevices none(std::vector<std::string>{});
    EXPECT_EQ(TwainDllPresent(), 1);
    EXPECT_TRUE(ListScanners().empty());
    ImageRecord* page = nullptr;
    EXPECT_EQ(Acquire(nullptr, false, &page, true), -1);
    // Having no device is a failure, not a cancellation.
    EXPECT_FALSE(ScanWasCancelled());
    EXPECT_FALSE(IsScannerReady());
    // A null place for the page also gives -1.
    EXPECT_EQ(Acquire(nullptr, false, nullptr, true), -1);
}

TEST(ScanFrameBuilder, ParametersAreCheckedBeforeAnythingIsKept)
{
    struct Case {
        ScanFrameFormat format;
        bool accepted;
    };
    // Bytes per line must hold the pixels: 10 grey pixels need 10 bytes at 8 bits and 2 at 1 bit,
    // and in colour 30 at 8 bits or 60 at 16. A line count of -1 passes as an unknown height, but
    // 0 and -2 do not. Refused as well are depth 4, colour at 1 bit, format 2, a width of 60001,
    // and 60000 by 60000 although neither side alone is over that.
    const Case cases[] = {
        {{0, 10, 10, 5, 8}, true},          {{0, 2, 10, 5, 1}, true},        {{1, 30, 10, 5, 8}, true},
        {{1, 60, 10, 5, 16}, true},         {{0, 10, 10, -1, 8}, true},      {{0, 9, 10, 5, 8}, false},
        {{0, 10, 10, 5, 4}, false},         {{1, 2, 10, 5, 1}, false},       {{2, 10, 10, 5, 8}, false},
        {{0, 10, 0, 5, 8}, false},          {{0, 10, 10, 0, 8}, false},      {{0, 10, 10, -2, 8}, false},
        {{0, 60001, 60001, 5, 8}, false},   {{0, 60000, 60000, 60000, 8}, false},
    };
    for (const Case& c : cases) {
        // A new builder for each case, so a refused format cannot affect the next.
        CScanFrameBuilder builder;
        EXPECT_EQ(builder.Begin(c.format), c.accepted)
            << c.format.format << " " << c.format.bytesPerLine << " " << c.format.lines << " " << c.format.depth;
    }
}

TEST(ScanFrameBuilder, RowsFollowTheAnnouncedSize)
{
    // 16-bit grey (little end first) gives the high byte; more bytes than announced are cut.
    std::vector<uint8_t> bytes;
    // Four rows of three samples make 24 bytes. The largest value, 11 * 4000 = 44000, still fits
    // 16 bits.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x) {
            const uint16_t v = uint16_t((y * 3 + x) * 4000);
            bytes.push_back(uint8_t(v & 0xFF));
            bytes.push_back(uint8_t(v >> 8));
        }
    ImagePtr cut(ScanFrameToImage({0, 6, 3, 3, 16}, bytes.data(), bytes.size()));
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(GetImageHeight(cut.get()), 3);
    // Pixel 2 of row 1 is sample 5: 20000 is 0x4E20, so the grey is 0x4E.
    EXPECT_EQ(GreyAt(cut.get(), 2, 1), uint8_t((5 * 4000) >> 8));
    // Fewer bytes: the whole rows that arrived.
    ImagePtr short_(ScanFrameToImage({0, 6, 3, 10, 16}, bytes.data(), 6 * 2 + 3));
    ASSERT_NE(short_, nullptr);
    // 15 bytes are two rows of 6 and half a row, which is dropped.
    EXPECT_EQ(GetImageHeight(short_.get()), 2);
    // Less than one whole row gives no image at all.
    EXPECT_EQ(ScanFrameToImage({0, 6, 3, 10, 16}, bytes.data(), 5), nullptr);
    // Colour becomes grey; 1-bit rows keep their bits, padding cleared.
    const uint8_t rgb[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9};
    // Three pixels need 9 bytes, but the line is announced as 10, so the last byte is filler and
    // must not become a pixel.
    ImagePtr grey(ScanFrameToImage({1, 10, 3, 1, 8}, rgb, sizeof rgb));
    ASSERT_NE(grey, nullptr);
    // Weights of 0.299, 0.587 and 0.114 give 76.2, 149.7 and 29.1; the fraction is cut off, not
    // rounded.
    EXPECT_EQ(GreyAt(grey.get(), 0, 0), 76);
    EXPECT_EQ(GreyAt(grey.get(), 1, 0), 149);
    EXPECT_EQ(GreyAt(grey.get(), 2, 0), 29);
    const uint8_t bits[] = {0xA5, 0xFF, 0x0F, 0xFF};
    ImagePtr bilevel(ScanFrameToImage({0, 2, 10, 2, 1}, bits, sizeof bits));
    ASSERT_NE(bilevel, nullptr);
    EXPECT_EQ(GetImageRow(bilevel.get(), 0)[0], 0xA5);
    // Ten pixels use two bits of the second byte, so 0xFF keeps only its top two.
    EXPECT_EQ(GetImageRow(bilevel.get(), 0)[1], 0xC0);
    EXPECT_EQ(GetImageRow(bilevel.get(), 1)[0], 0x0F);
    // Pieces of any size build the same rows.
    CScanFrameBuilder builder;
    ASSERT_TRUE(builder.Begin({0, 6, 3, 4, 16}));
    // One byte per call splits every sample and row, so the builder has to carry unfinished data
    // over to the next call.
    for (uint8_t b : bytes)
        builder.Append(&b, 1);
    ImagePtr pieces(builder.Finish());
    ASSERT_NE(pieces, nullptr);
    EXPECT_EQ(GetImageHeight(pieces.get()), 4);
    EXPECT_EQ(GreyAt(pieces.get(), 2, 3), uint8_t((11 * 4000) >> 8));
}

} // namespace
