#pragma once
// Grey histogram, automatic threshold, conversions between image kinds,
// reduction of bilevel pages for display, and inversion. Targets take the
// source's dots per inch and placement; sources are left unchanged.

struct ImageRecord;

// Histogram of an 8-bit image: bin v is the fraction of pixels with byte v.
int ComputeHistogram(const ImageRecord* record, double bins[256]);
// The grey level (20 to 254) at which an 8-bit image is made bilevel;
// IMAGE_BAD_ARGUMENT for an image of another depth.
int ComputeAutoThreshold(const ImageRecord* record);

// Grey below t becomes a set (black) bit.
int ThresholdToBilevel(ImageRecord* target, const ImageRecord* source, int t);
// Set bits become 0 and clear ones 255; with inverted the other way round.
int BilevelToGrey(ImageRecord* target, const ImageRecord* source, bool inverted = false);
int Rgb24ToGrey(ImageRecord* target, const ImageRecord* source);
int Rgb32ToGrey(ImageRecord* target, const ImageRecord* source);
int Rgb16ToGrey(ImageRecord* target, const ImageRecord* source);

// In place; -1 and the record unchanged for a kind they do not handle.
int ImageToBilevel(ImageRecord* record, int t);
int ImageToGrey(ImageRecord* record);
// A grey copy of a 24-bit record; the source is deleted in every case.
ImageRecord* NewGreyFromRgb24(ImageRecord* record);

int ScaleBilevelToGrey(ImageRecord* target, const ImageRecord* source, int w, int h);
int HalveBilevelToGrey(ImageRecord* target, const ImageRecord* source);
ImageRecord* ScaleToBilevel(const ImageRecord* source, int w, int h, int t);

// Inverts a bilevel or grey image in place; Invert answers IMAGE_BAD_ARGUMENT
// for other kinds, InvertImage always 0.
int Invert(ImageRecord* record);
int InvertImage(ImageRecord* record);
