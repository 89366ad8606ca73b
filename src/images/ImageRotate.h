#pragma once
// Rotation into a new record and deskew in place by three shears.
// Angles are in degrees. Quarter and half turns and RotateForward turn a
// positive angle counter-clockwise on screen; RotateInverse and the deskew
// turn it clockwise.

#include <array>
#include <cstdint>

struct ImageRecord;
struct BITMAPINFOHEADER;

// The target becomes the source turned by angle; white chooses the fill of
// the exposed corners (and, for bilevel images, the forward method).
int Rotate(ImageRecord* target, const ImageRecord* source, double angle, int white);
// Rotate with white fill in place; the two resolutions swap at exactly +-90.
int RotateImageInPlace(ImageRecord* record, double angle);

int RotateQuarterLeft(ImageRecord* target, const ImageRecord* source);
int RotateQuarterRight(ImageRecord* target, const ImageRecord* source);
int RotateHalf(ImageRecord* target, const ImageRecord* source);
int RotateForward(ImageRecord* target, const ImageRecord* source, double angle);
int RotateInverse(ImageRecord* target, const ImageRecord* source, double angle, int white);

// Straighten in place, keeping the size; 0 when apply is 0, else 1, and
// IMAGE_BAD_ARGUMENT for a depth other than 1, 8, 16 or 24 bits. Without
// bits, the rows follow the header's palette. The entering pixels are the
// picture convention's paper: set bits at 1 bit per pixel, zero bytes above.
int DeskewImage(ImageRecord* record, double angle, int apply);
int DeskewByShears(BITMAPINFOHEADER* header, double angle, int apply, uint8_t* bits);

// Shear steps on one row or column of an image w pixels wide, h rows high.
void ShearRow(uint8_t* row, int width, int bitCount, int stride, int shift);
void ShearColumn(uint8_t* bits, int x, int height, int bitCount, int stride, int shift);

// Entry b is b with its eight bits in reverse order.
extern const std::array<uint8_t, 256> BitReverseTable;
